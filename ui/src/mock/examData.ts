// The demonstration content of the mock exam: four scenes that only change the
// title, and one question set shared by all of them.

export type SceneId = 'tech' | 'general' | 'finance' | 'personality';
export type SceneTone = 'blue' | 'violet' | 'amber' | 'mint';

export interface Scene {
  id: SceneId;
  title: string;
  note: string;
  tone: SceneTone;
}

export const SCENES: readonly Scene[] = [
  { id: 'tech', title: '互联网研发', note: '基础知识、工程实践与代码阅读', tone: 'blue' },
  { id: 'general', title: '综合能力', note: '逻辑推理、数量关系与语言理解', tone: 'violet' },
  { id: 'finance', title: '财会专业', note: '会计、财务管理与业务分析', tone: 'amber' },
  { id: 'personality', title: '职业倾向', note: '无标准答案，仅用于自我了解', tone: 'mint' },
];

export const DEFAULT_SCENE: SceneId = 'tech';

export function sceneById(id: SceneId): Scene {
  return SCENES.find((scene) => scene.id === id) ?? SCENES[0];
}

export interface ExamQuestion {
  title: string;
  text: string;
  options: readonly string[];
  /** Index into `options` of the right answer. */
  correct: number;
}

export const EXAM_QUESTIONS: readonly ExamQuestion[] = [
  {
    title: '单项选择',
    text: '在 Rust 中，声明一个不可变变量使用下列哪个关键字？',
    options: ['let', 'mut', 'const fn', 'impl'],
    correct: 0,
  },
  {
    title: '单项选择',
    text: 'HTTP 状态码 204 通常表示什么？',
    options: ['请求失败', '无响应内容', '永久重定向', '服务不可用'],
    correct: 1,
  },
  {
    title: '判断题',
    text: '数据库索引越多，任何写入场景下性能都会越高。',
    options: ['正确', '错误'],
    correct: 1,
  },
  {
    title: '单项选择',
    text: '时间复杂度 O(log n) 最常见于下列哪种过程？',
    options: ['遍历数组', '二分查找', '冒泡排序', '全排列'],
    correct: 1,
  },
  {
    title: '单项选择',
    text: '以下哪一项最适合描述幂等接口？',
    options: ['每次返回随机结果', '重复调用效果一致', '只能调用一次', '不需要鉴权'],
    correct: 1,
  },
];

export const EXAM_SECONDS = 30 * 60;
