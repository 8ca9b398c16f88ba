export function InterviewPracticePage() {
  return (
    <main class="practice-shell practice-shell--interview">
      <h1>面试练习</h1>
      <p class="placeholder-note">转写面试官的问题并给出回答思路。</p>
    </main>
  );
}
