// Bundled by esbuild into resources/math/mathjax-tex-svg.js: one global function that turns a
// TeX formula into SVG markup, run synchronously in JavaScriptCore (no DOM, no font cache).
import {mathjax} from 'mathjax-full/js/mathjax.js';
import {TeX} from 'mathjax-full/js/input/tex.js';
import {SVG} from 'mathjax-full/js/output/svg.js';
import {liteAdaptor} from 'mathjax-full/js/adaptors/liteAdaptor.js';
import {RegisterHTMLHandler} from 'mathjax-full/js/handlers/html.js';
import {AllPackages} from 'mathjax-full/js/input/tex/AllPackages.js';

const adaptor = liteAdaptor();
RegisterHTMLHandler(adaptor);

// Errors must reach the caller as failures rather than be drawn as red error boxes, so the
// packages that turn errors or unknown macros into output are left out.
const packages = AllPackages.filter((name) => name !== 'noerrors' && name !== 'noundefined');
const tex = new TeX({
  packages,
  formatError(jax, error) {
    throw error;
  },
});
const svg = new SVG({fontCache: 'none'});
const html = mathjax.document('', {InputJax: tex, OutputJax: svg});

// em and ex as in a browser at 16px: the SVG's ex sizes are converted back with that ratio.
globalThis.zavTexToSvg = function (source) {
  const node = html.convert(String(source), {display: true, em: 16, ex: 8, containerWidth: 1280});
  return adaptor.innerHTML(node);
};
