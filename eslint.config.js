// ESLint for the host page's modules, their unit tests and the browser tests and benchmarks.
import js from '@eslint/js';
import globals from 'globals';

export default [
  { ignores: ['build*/', '**/node_modules/', 'host/web/assets/vendor/'] },
  js.configs.recommended,
  {
    rules: {
      eqeqeq: ['error', 'smart'],
      'no-var': 'error',
      'prefer-const': 'error',
    },
  },
  {
    files: ['host/web/assets/**/*.js'],
    languageOptions: {
      sourceType: 'module',
      // uPlot is the global of its own script, which the page loads before its modules.
      globals: { ...globals.browser, uPlot: 'readonly' },
    },
  },
  {
    files: ['tests/**/*.mjs', 'bench/**/*.mjs', '*.js'],
    languageOptions: { globals: globals.node },
  },
  {
    // Functions of these run inside the page, through playwright.
    files: ['tests/browser/*.mjs', 'tests/diff/*.mjs', 'bench/browser/*.mjs'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
];
