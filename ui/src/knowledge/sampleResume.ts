// A made-up résumé so a new knowledge base already shows how answers use it.
import type { KnowledgeEntry } from './entry';
import { listEntries, saveEntry } from './store';

export const DEFAULT_SAMPLE_RESUME_ID = 'vireo-default-sample-resume';

const NAMES = ['林知夏', '周远航', '陈嘉树', '沈安然', '许明川', '顾清禾'];
const SCHOOLS = ['江城理工大学', '海州科技大学', '南岭财经学院', '北辰工业大学'];
const MAJORS = ['计算机科学与技术', '软件工程', '数据科学与大数据技术', '信息管理与信息系统'];
const ROLES = ['Java 后端开发工程师', '前端开发工程师', '数据分析师', '产品运营专员'];

type Random = () => number;

function pick<T>(values: readonly T[], random: Random): T {
  return values[Math.min(values.length - 1, Math.floor(random() * values.length))];
}

export interface SampleResume {
  title: string;
  content: string;
}

export function sampleResumeText(random: Random = Math.random): SampleResume {
  const name = pick(NAMES, random);
  const school = pick(SCHOOLS, random);
  const major = pick(MAJORS, random);
  const role = pick(ROLES, random);
  const number = 1000 + Math.min(8999, Math.floor(random() * 9000));
  const content = [
    '【随机生成的演示资料，不代表真实人物】',
    `姓名：${name}`,
    `学校：${school}`,
    '学历：本科',
    `专业：${major}`,
    `目标岗位：${role}`,
    '',
    '专业技能：',
    '1. 熟悉 JavaScript、Python 与 SQL，能够完成常见的数据处理和接口联调。',
    '2. 了解 Git、REST API、关系型数据库与基础测试流程。',
    '3. 能够阅读技术文档，并将需求拆分为可验证的任务。',
    '',
    `项目经历：校园活动管理平台（演示项目 ${number}）`,
    '负责活动检索、报名状态和数据看板模块；通过表单校验、接口异常提示和回归测试改善使用体验。',
    '',
    '实践经历：在校实验室助理',
    '整理项目资料，协助复现问题、记录测试结果，并参与每周进度汇报。',
    '',
    '自我介绍：',
    `我叫${name}，来自${school}${major}专业，希望应聘${role}。我重视问题拆解、沟通反馈和可验证的交付，也愿意快速学习岗位需要的新工具。`,
  ].join('\n');
  return { title: `演示简历｜${name}｜${role}`, content };
}

export function createSampleResume(
  id?: string,
  random: Random = Math.random,
): Promise<KnowledgeEntry> {
  const { title, content } = sampleResumeText(random);
  return saveEntry({ id, title, content, sourceType: 'sample-resume' });
}

export async function ensureSampleResume(): Promise<void> {
  const entries = await listEntries();
  if (entries.length === 0) await createSampleResume(DEFAULT_SAMPLE_RESUME_ID);
}
