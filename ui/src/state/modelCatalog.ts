import type { ServiceRole } from '../bridge';

// Suggestions and advice for the model fields, per preset and role; never
// enforced, any model id the service accepts may be typed.
export interface ModelInfo {
  id: string;
  name: string;
  speed: string;
  quality: string;
  note: string;
}

const m = (id: string, name: string, speed: string, quality: string, note: string): ModelInfo => ({
  id,
  name,
  speed,
  quality,
  note,
});

export const TEXT_MODELS: readonly ModelInfo[] = [
  m(
    'Qwen/Qwen3-30B-A3B-Instruct-2507',
    'Qwen3 30B A3B Instruct',
    '较快',
    '较高',
    '推荐：中文、代码和响应速度较均衡。',
  ),
  m('Qwen/Qwen3.5-4B', 'Qwen3.5 4B', '很快', '一般', '低成本短回答；复杂推理和长代码较弱。'),
  m('Qwen/Qwen3-14B', 'Qwen3 14B', '快', '中高', '适合面试短答与常规知识问答。'),
  m(
    'deepseek-ai/DeepSeek-V4-Flash',
    'DeepSeek V4 Flash',
    '快',
    '较高',
    '当前高性价比选项；适合需要较快首字响应的通用问答。',
  ),
  m(
    'deepseek-ai/DeepSeek-V3.2',
    'DeepSeek V3.2',
    '较慢',
    '高',
    '复杂代码和推理更强，但首字延迟与费用通常更高。',
  ),
  m(
    'Qwen/Qwen3.6-35B-A3B',
    'Qwen3.6 35B A3B',
    '中等',
    '高',
    '文本、视觉与工具能力较全面；长回答输出费用较高。',
  ),
  m(
    'Pro/moonshotai/Kimi-K2.6',
    'Kimi K2.6 Pro',
    '较慢',
    '高',
    '长上下文、复杂整合与多模态任务强；成本和首字延迟通常较高。',
  ),
  m(
    'moonshotai/Kimi-K2.7-Code',
    'Kimi K2.7 Code',
    '较慢',
    '高',
    '代码、仓库分析和长程任务更强；普通短问答不必优先选择。',
  ),
];

export const VISION_MODELS: readonly ModelInfo[] = [
  m(
    'PaddlePaddle/PaddleOCR-VL-1.5',
    'PaddleOCR-VL 1.5',
    '很快',
    'OCR 高',
    '文档与小字提取很强；偏 OCR，不适合单独承担复杂解题。',
  ),
  m(
    'deepseek-ai/DeepSeek-OCR',
    'DeepSeek OCR',
    '很快',
    'OCR 高',
    '适合截图文字识别与结构化提取；复杂推理能力有限。',
  ),
  m(
    'Qwen/Qwen3-VL-8B-Instruct',
    'Qwen3-VL 8B',
    '快',
    '中等',
    '适合清晰题图；密集小字和复杂图表可能漏识别。',
  ),
  m(
    'Qwen/Qwen3-VL-8B-Thinking',
    'Qwen3-VL 8B Thinking',
    '中等',
    '中高',
    '轻量视觉推理模型；复杂题比 Instruct 更稳，但回答更慢。',
  ),
  m(
    'Qwen/Qwen3-VL-32B-Instruct',
    'Qwen3-VL 32B',
    '中等',
    '较高',
    '推荐：OCR、题目理解与延迟较均衡。',
  ),
  m(
    'Qwen/Qwen3-VL-32B-Thinking',
    'Qwen3-VL 32B Thinking',
    '较慢',
    '高',
    '复杂视觉推理与多步题更强；思考输出会增加延迟和费用。',
  ),
  m(
    'Qwen/Qwen3-VL-30B-A3B-Instruct',
    'Qwen3-VL 30B A3B',
    '中等',
    '较高',
    'MoE 视觉模型，题图、OCR 和代码截图较均衡。',
  ),
  m(
    'Qwen/Qwen3-VL-30B-A3B-Thinking',
    'Qwen3-VL 30B A3B Thinking',
    '较慢',
    '高',
    '适合数学、科学与 GUI 视觉推理；普通截图不必优先。',
  ),
  m(
    'Qwen/Qwen3.5-4B',
    'Qwen3.5 4B',
    '很快',
    '一般',
    '原生多模态轻量模型；适合清晰截图和低成本短答。',
  ),
  m('Qwen/Qwen3.5-9B', 'Qwen3.5 9B', '快', '中高', '速度与视觉理解较均衡；复杂推理弱于更大型号。'),
  m('Qwen/Qwen3.5-27B', 'Qwen3.5 27B', '中等', '高', '适合复杂题图与长截图；等待时间和费用更高。'),
  m(
    'Qwen/Qwen3.5-35B-A3B',
    'Qwen3.5 35B A3B',
    '中等',
    '高',
    'MoE 多模态模型，综合能力强；繁忙时延迟可能波动。',
  ),
  m(
    'Qwen/Qwen3.5-122B-A10B',
    'Qwen3.5 122B A10B',
    '较慢',
    '很高',
    '旗舰级视觉、推理和多语言能力；日常截图费用偏高。',
  ),
  m(
    'Qwen/Qwen3.5-397B-A17B',
    'Qwen3.5 397B A17B',
    '慢',
    '很高',
    '大型旗舰多模态模型；成本和首字等待最高，不建议作为默认。',
  ),
  m(
    'Qwen/Qwen3.6-35B-A3B',
    'Qwen3.6 35B A3B',
    '中等',
    '高',
    '新一代统一视觉语言模型；能力全面但输出费用较高。',
  ),
  m('Qwen/Qwen3.6-27B', 'Qwen3.6 27B', '中等', '高', '视觉与长上下文能力强；本列表中费用较高。'),
  m(
    'Pro/moonshotai/Kimi-K2.6',
    'Kimi K2.6 Pro',
    '较慢',
    '高',
    '图像、视频与长上下文综合能力强；Pro 型号成本通常较高。',
  ),
  m(
    'moonshotai/Kimi-K2.7-Code',
    'Kimi K2.7 Code',
    '较慢',
    '高',
    '代码截图、软件工程与长程任务突出；普通 OCR 场景较重。',
  ),
  m(
    'nex-agi/Nex-N2-Pro',
    'Nex N2 Pro',
    '较慢',
    '高',
    '自适应推理、编码和搜索任务强；普通题图建议先用更轻模型。',
  ),
  m(
    'Qwen/Qwen3-Omni-30B-A3B-Instruct',
    'Qwen3 Omni 30B Instruct',
    '中等',
    '高',
    '图像、音频、视频等全模态理解；截图问答可用但模型较重。',
  ),
  m(
    'Qwen/Qwen3-Omni-30B-A3B-Thinking',
    'Qwen3 Omni 30B Thinking',
    '较慢',
    '高',
    '跨模态复杂推理强；思考过程会增加响应时间。',
  ),
  m(
    'Qwen/Qwen3-Omni-30B-A3B-Captioner',
    'Qwen3 Omni 30B Captioner',
    '中等',
    '描述高',
    '专门生成详细图像描述；不推荐作为通用解题默认。',
  ),
  m(
    'zai-org/GLM-4.5V',
    'GLM-4.5V',
    '较慢',
    '高',
    '图像、视频和长文档理解强；大模型响应和费用通常更高。',
  ),
];

export const STT_MODELS: readonly ModelInfo[] = [
  m(
    'FunAudioLLM/SenseVoiceSmall',
    'SenseVoiceSmall',
    '很快',
    '中高',
    '推荐：专用小型 ASR，适合普通话短问句；嘈杂远场可能误识别。',
  ),
  m(
    'TeleAI/TeleSpeechASR',
    'TeleSpeechASR',
    '快',
    '中高',
    '普通话识别备选；实际效果受音源清晰度影响。',
  ),
];

const OPENAI_TEXT_MODELS: readonly ModelInfo[] = [
  m('gpt-4.1-mini', 'GPT-4.1 mini', '快', '较高', '推荐：速度、费用与能力较均衡，也能看图。'),
  m('gpt-4.1', 'GPT-4.1', '中等', '高', '复杂代码与长上下文更强；费用更高。'),
  m('gpt-4o-mini', 'GPT-4o mini', '很快', '中等', '低成本短回答；复杂推理较弱。'),
  m('gpt-4o', 'GPT-4o', '中等', '高', '通用多模态模型；文本与截图都能处理。'),
];

const OPENAI_VISION_MODELS: readonly ModelInfo[] = [
  m('gpt-4.1-mini', 'GPT-4.1 mini', '快', '较高', '推荐：清晰题图与代码截图较均衡。'),
  m('gpt-4.1', 'GPT-4.1', '中等', '高', '密集小字与复杂图表更稳；费用更高。'),
  m('gpt-4o', 'GPT-4o', '中等', '高', '通用多模态模型；截图问答可靠。'),
];

const OPENAI_STT_MODELS: readonly ModelInfo[] = [
  m('gpt-4o-mini-transcribe', 'GPT-4o mini Transcribe', '快', '较高', '推荐：短问句转写快且准确。'),
  m('gpt-4o-transcribe', 'GPT-4o Transcribe', '中等', '高', '嘈杂或口音较重时更稳；费用更高。'),
  m('whisper-1', 'Whisper', '中等', '中高', '老牌通用转写模型；多语言支持广。'),
];

const DEEPSEEK_TEXT_MODELS: readonly ModelInfo[] = [
  m('deepseek-chat', 'DeepSeek Chat', '快', '较高', '推荐：通用问答与代码；不能看图。'),
  m(
    'deepseek-reasoner',
    'DeepSeek Reasoner',
    '较慢',
    '高',
    '先思考再回答，复杂推理更强；首字等待更长，思考过程可在练习窗显示。',
  ),
];

const OLLAMA_TEXT_MODELS: readonly ModelInfo[] = [
  m(
    'qwen3:8b',
    'Qwen3 8B（本地）',
    '取决于本机',
    '中等',
    '需先在 Ollama 中下载；速度取决于显卡与内存。',
  ),
];

const OLLAMA_VISION_MODELS: readonly ModelInfo[] = [
  m(
    'qwen2.5vl:7b',
    'Qwen2.5-VL 7B（本地）',
    '取决于本机',
    '中等',
    '需先在 Ollama 中下载；清晰题图可用，密集小字可能漏识别。',
  ),
];

type Catalogue = Readonly<Partial<Record<ServiceRole, readonly ModelInfo[]>>>;

// Presets not named here (a custom service, LM Studio with whatever it has loaded) suggest
// nothing of their own: the service's own list is one click away.
const CATALOGUES: Readonly<Record<string, Catalogue>> = {
  siliconflow: { text: TEXT_MODELS, vision: VISION_MODELS, speech: STT_MODELS },
  openai: { text: OPENAI_TEXT_MODELS, vision: OPENAI_VISION_MODELS, speech: OPENAI_STT_MODELS },
  deepseek: { text: DEEPSEEK_TEXT_MODELS },
  ollama: { text: OLLAMA_TEXT_MODELS, vision: OLLAMA_VISION_MODELS },
};

export function modelCatalog(provider: string, role: ServiceRole): readonly ModelInfo[] {
  return CATALOGUES[provider]?.[role] ?? [];
}

export function findModel(catalog: readonly ModelInfo[], id: string): ModelInfo | undefined {
  return catalog.find((model) => model.id === id);
}
