export function MockExamPage() {
  return (
    <main class="mock-shell mock-shell--exam">
      <h1>模拟笔试</h1>
      <p class="placeholder-note">用于演练笔试流程的示例试卷。</p>
    </main>
  );
}
