// Encodes a binary PPM with mozjpeg (the WebAssembly build of the @jsquash/jpeg package) at several
// qualities: one file per quality, <out>/moz_<q>.jpg, and the total encode time on standard output.
// Usage: node mozjpeg_sweep.mjs <node_modules folder> <in.ppm> <out folder> <progressive 0|1> q...
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [modules, input, out, progressive, ...qualities] = process.argv.slice(2);
const encodeUrl = pathToFileURL(path.join(modules, '@jsquash/jpeg/encode.js')).href;
const { default: encode, init } = await import(encodeUrl);

// The WebAssembly module is read from disk: under node there is no fetch of file URLs.
const wasm = readFileSync(path.join(modules, '@jsquash/jpeg/codec/enc/mozjpeg_enc.wasm'));
await init(await WebAssembly.compile(wasm));

const ppm = readFileSync(input);
let pos = 0;
const token = () => {
    for (;;) {
        while (/\s/.test(String.fromCharCode(ppm[pos]))) pos++;
        if (ppm[pos] !== 0x23) break; // a comment line
        while (ppm[pos] !== 0x0a) pos++;
    }
    const start = pos;
    while (!/\s/.test(String.fromCharCode(ppm[pos]))) pos++;
    return ppm.subarray(start, pos).toString();
};
if (token() !== 'P6') throw new Error(`${input}: not a binary PPM`);
const width = Number(token()), height = Number(token());
token(); // maximum value, 255
pos++;
const rgba = new Uint8ClampedArray(width * height * 4);
for (let i = 0, j = pos; i < width * height; i++, j += 3) {
    rgba[4 * i] = ppm[j];
    rgba[4 * i + 1] = ppm[j + 1];
    rgba[4 * i + 2] = ppm[j + 2];
    rgba[4 * i + 3] = 255;
}
const image = { data: rgba, width, height };
let seconds = 0;
for (const q of qualities) {
    const t0 = process.hrtime.bigint();
    const bytes = await encode(image, { quality: Number(q), progressive: progressive === '1' });
    seconds += Number(process.hrtime.bigint() - t0) / 1e9;
    writeFileSync(path.join(out, `moz_${q}.jpg`), new Uint8Array(bytes));
}
console.log(seconds.toFixed(3));
