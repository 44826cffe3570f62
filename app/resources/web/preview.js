// Typesets the formulas and colours the code of a preview page the app
// built. Formulas are read as text (never as HTML), with KaTeX's "trust"
// off and its macro expansion bounded; code over 200,000 bytes stays plain.
(function () {
  document.querySelectorAll('.math').forEach(function (el) {
    var tex = el.textContent;
    var display = el.classList.contains('display');
    try {
      katex.render(tex, el, { displayMode: display, throwOnError: true, trust: false,
                              maxExpand: 1000, maxSize: 40, strict: 'ignore' });
    } catch (e) {
      el.textContent = tex;
      el.classList.add('failed');
    }
  });
  document.querySelectorAll('pre[lang] > code').forEach(function (code) {
    var lang = code.parentElement.getAttribute('lang');
    var text = code.textContent;
    if (!lang || !hljs.getLanguage(lang) || new Blob([text]).size >= 200000) return;
    code.innerHTML = hljs.highlight(text, { language: lang, ignoreIllegals: true }).value;
    code.classList.add('hljs');
  });
})();
