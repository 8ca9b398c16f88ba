import type { ComponentType } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { errorText } from '../state/errorText';

// A page of the main window whose code loads on its first visit, so that the
// window's first script carries only what its first view needs. The code is
// kept once loaded: later visits render at once. A failed load is tried again
// on the next visit.
export function lazyPage<Props extends object>(
  load: () => Promise<ComponentType<Props>>,
): ComponentType<Props> {
  let loaded: ComponentType<Props> | null = null;
  let loading: Promise<ComponentType<Props>> | null = null;
  const fetchPage = () =>
    (loading ??= load().then(
      (Page) => (loaded = Page),
      (error: unknown) => {
        loading = null;
        throw error;
      },
    ));

  return function LazyPage(props: Props) {
    const [Page, setPage] = useState<ComponentType<Props> | null>(() => loaded);
    const [failure, setFailure] = useState<string | null>(null);
    useEffect(() => {
      if (Page) return;
      let live = true;
      fetchPage().then(
        (next) => live && setPage(() => next),
        (error: unknown) => live && setFailure(errorText(error)),
      );
      return () => {
        live = false;
      };
    }, [Page]);
    if (Page) return <Page {...props} />;
    return (
      <div class="page-loading" aria-busy={failure === null}>
        {failure !== null && <p class="page-loading-error">页面加载失败：{failure}</p>}
      </div>
    );
  };
}
