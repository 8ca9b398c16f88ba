export function ExamPracticePage() {
  return (
    <main class="practice-shell practice-shell--exam">
      <h1>笔试练习</h1>
      <p class="placeholder-note">截图识别题目并给出解答。</p>
    </main>
  );
}
