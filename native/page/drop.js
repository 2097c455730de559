// Files dropped on a page go to the backend as paths (the launcher reads
// them from the drop itself); the page never navigates to a dropped file.
(function () {
  const stop = (e) => e.preventDefault();
  window.addEventListener('dragover', stop);
  window.addEventListener('drop', stop);
})();
