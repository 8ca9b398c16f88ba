import { useEffect, useRef } from 'preact/hooks';

// A silent live view of a media stream; the stream itself stays owned by the caller.
export function StreamVideo({ stream }: { stream: MediaStream }) {
  const video = useRef<HTMLVideoElement>(null);
  useEffect(() => {
    const element = video.current;
    if (!element) return;
    element.srcObject = stream;
    return () => {
      element.srcObject = null;
    };
  }, [stream]);
  return <video ref={video} muted autoplay playsInline />;
}
