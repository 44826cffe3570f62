// Typesets the formulas and colours the code of a preview page the app
// built, as they come into view, so that a long document paints at once.
// The body arrives from the app after the shell (event "orvane-body").
// Formulas are read as text (never as HTML), with KaTeX's "trust" off and
// its macro expansion bounded; code of 200,000 bytes or more stays plain.
(function () {
  function typeset(el) {
    var tex = el.textContent;
    try {
      katex.render(tex, el, { displayMode: el.classList.contains('display'), throwOnError: true,
                              trust: false, maxExpand: 1000, maxSize: 40, strict: 'ignore' });
    } catch (e) {
      el.textContent = tex;
      el.classList.add('failed');
    }
  }
  function colour(code) {
    var lang = code.parentElement.getAttribute('lang');
    var text = code.textContent;
    if (!lang || !hljs.getLanguage(lang) || new Blob([text]).size >= 200000) return;
    code.innerHTML = hljs.highlight(text, { language: lang, ignoreIllegals: true }).value;
    code.classList.add('hljs');
  }
  var work = function (el) { if (el.tagName === 'CODE') colour(el); else typeset(el); };
  function start() {
    var items = document.querySelectorAll('.math, pre[lang] > code');
    var seen = new IntersectionObserver(function (entries) {
      entries.forEach(function (entry) {
        if (!entry.isIntersecting) return;
        seen.unobserve(entry.target);
        work(entry.target);
      });
    }, { rootMargin: '800px 0px' });
    items.forEach(function (el) { seen.observe(el); });
  }
  // The app hands the body over once the shell is in.
  if (document.documentElement.dataset.body === 'ready') start();
  else document.addEventListener('orvane-body', start, { once: true });
})();
