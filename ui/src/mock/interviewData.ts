// The five questions of the mock interview, asked in this order.

export interface InterviewQuestion {
  tag: string;
  text: string;
  guide: string;
}

export const INTERVIEW_QUESTIONS: readonly InterviewQuestion[] = [
  {
    tag: '开场',
    text: '请用一到两分钟做一个与目标岗位相关的自我介绍。',
    guide: '建议包含：当前背景、核心能力、代表项目，以及为什么适合这个岗位。',
  },
  {
    tag: '项目',
    text: '请介绍一个你参与过的最有挑战性的项目，以及你具体解决了什么问题。',
    guide: '用 STAR 结构说明情境、任务、行动、结果；区分团队成果和个人贡献。',
  },
  {
    tag: '协作',
    text: '当你和团队成员对技术方案意见不一致时，你通常如何推进决策？',
    guide: '说明如何统一目标、用数据验证、记录权衡，并在决策后保持协作。',
  },
  {
    tag: '复盘',
    text: '讲一次你判断失误或项目没有达到预期的经历，你从中学到了什么？',
    guide: '避免只讲外部原因；重点描述你后来改变了哪些方法。',
  },
  {
    tag: '岗位',
    text: '为什么选择这个岗位？如果入职，前三个月你希望完成什么？',
    guide: '把岗位需求与你的能力对应，并给出可执行的学习和交付计划。',
  },
];
