// A page marks its document ready once its first data are drawn:
// <html data-ready="1">. Checks and tests wait for it.
import { useEffect } from "preact/hooks";

export function markReady(): void {
  document.documentElement.dataset.ready = "1";
}

// Marks the page ready after the render in which `drawn` first became true.
export function useReady(drawn: boolean): void {
  useEffect(() => {
    if (drawn) markReady();
  }, [drawn]);
}
