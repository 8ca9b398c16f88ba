export function AppearancePreviewPage() {
  return (
    <main class="appearance-preview">
      <h1>外观预览</h1>
      <p class="placeholder-note">调整练习窗口外观时在这里实时预览。</p>
    </main>
  );
}
