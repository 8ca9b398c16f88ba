export function MockInterviewPage() {
  return (
    <main class="mock-shell mock-shell--interview">
      <h1>模拟面试</h1>
      <p class="placeholder-note">用于演练面试流程的示例问题。</p>
    </main>
  );
}
