// What the browser can tell of a media file before it is stored: the length
// of a video or a sound, the size of a video's frame or a picture. Nothing
// for a file it cannot read; never throws.
import type { MediaFacts } from "./media";

export async function probeMedia(file: Blob, kind: "video" | "audio" | "image"): Promise<MediaFacts> {
  const url = URL.createObjectURL(file);
  try {
    if (kind === "image") {
      const image = new Image();
      image.src = url;
      await image.decode();
      return image.naturalWidth > 0 ? { width: image.naturalWidth, height: image.naturalHeight } : {};
    }
    const element = document.createElement(kind);
    element.preload = "metadata";
    element.muted = true;
    const read = await new Promise<boolean>((resolve) => {
      element.onloadedmetadata = () => resolve(true);
      element.onerror = () => resolve(false);
      element.src = url;
    });
    const facts: MediaFacts = {};
    if (read && Number.isFinite(element.duration) && element.duration > 0) facts.duration = element.duration;
    if (read && element instanceof HTMLVideoElement && element.videoWidth > 0) {
      facts.width = element.videoWidth;
      facts.height = element.videoHeight;
    }
    element.removeAttribute("src");
    element.load();
    return facts;
  } catch {
    return {};
  } finally {
    URL.revokeObjectURL(url);
  }
}
