export interface DecodedPng {
  width: number;
  height: number;
  pixels: Buffer;
}
export function decodePng(bytes: Uint8Array): DecodedPng;
export function encodePng(width: number, height: number, pixels: Uint8Array): Buffer;
export function makeIco(small: DecodedPng, png: Uint8Array, pngSize: number): Buffer;
