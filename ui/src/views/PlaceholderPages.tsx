import { PageTitle } from '../components/PageTitle';
import { isMac } from '../bridge';

// Headers of the pages whose bodies are still to come; each page keeps its own
// eyebrow, title and description so the frame already reads as the final one.
export function TestsPage() {
  return (
    <section class="test-launch-page">
      <PageTitle
        eyebrow="MOCK CENTER"
        title="模拟测试"
        description="选择测试类型后，会在 Windows 默认浏览器中打开独立网页，不再嵌套在桌面软件里。"
      />
    </section>
  );
}

export function AppearancePage() {
  return (
    <section class="appearance-page">
      <PageTitle
        eyebrow="WINDOW STYLE"
        title="窗口外观"
        description="透明度、尺寸与字号只作用于笔试和面试两个练习悬浮窗，不影响主界面。"
      />
    </section>
  );
}

export function UpdatesPage() {
  return (
    <section class="update-page">
      <PageTitle
        eyebrow="UPDATE CENTER"
        title="软件更新"
        description={
          isMac
            ? '检查 macOS 新版安装包，并打开官方发布页下载安装。'
            : '可自动校验并替换当前程序；若自动更新受系统权限或安全软件影响，也可打开 GitHub 发布页手动下载安装。'
        }
      />
    </section>
  );
}
