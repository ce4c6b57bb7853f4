'use strict';
// Shared by the tests: the extension's grammars under the TextMate engine
// and the regular-expression library VS Code runs them with, the IDE's own
// syntax files (resources/EditConfig) to compare them with, and the built
// `lumo` program.
const fs = require('fs');
const path = require('path');
const oniguruma = require('vscode-oniguruma');
const textmate = require('vscode-textmate');

const extensionRoot = path.resolve(__dirname, '..');
const repositoryRoot = path.resolve(extensionRoot, '..', '..');
const manifest = JSON.parse(fs.readFileSync(path.join(extensionRoot, 'package.json'), 'utf8'));
// The folder of the built programs, as for the debug adapter's tests.
const binFolder = process.env.LUMO_BIN || path.join(repositoryRoot, 'build', 'bin');

let registryPromise = null;

function registry() {
  if (registryPromise === null) {
    const wasm = fs.readFileSync(require.resolve('vscode-oniguruma/release/onig.wasm'));
    const onigLib = oniguruma.loadWASM(wasm).then(() => ({
      createOnigScanner: (patterns) => new oniguruma.OnigScanner(patterns),
      createOnigString: (text) => new oniguruma.OnigString(text),
    }));
    registryPromise = Promise.resolve(
      new textmate.Registry({
        onigLib,
        loadGrammar: async (scopeName) => {
          const entry = manifest.contributes.grammars.find((g) => g.scopeName === scopeName);
          if (!entry)
            return null;
          const file = path.join(extensionRoot, entry.path);
          return textmate.parseRawGrammar(fs.readFileSync(file, 'utf8'), file);
        },
      }),
    );
  }
  return registryPromise;
}

// The grammar the extension contributes for a language id.
async function grammarOf(language) {
  const entry = manifest.contributes.grammars.find((g) => g.language === language);
  if (!entry)
    throw new Error(`no grammar for ${language}`);
  const grammar = await (await registry()).loadGrammar(entry.scopeName);
  if (!grammar)
    throw new Error(`grammar ${entry.scopeName} did not load`);
  return grammar;
}

// Each line's tokens: their text and scopes, the state carried from line to
// line as an editor does.
function tokenize(grammar, text) {
  let state = textmate.INITIAL;
  return text.split(/\r?\n/).map((line) => {
    const result = grammar.tokenizeLine(line, state);
    state = result.ruleStack;
    return result.tokens.map((t) => ({ text: line.substring(t.startIndex, t.endIndex), start: t.startIndex, scopes: t.scopes }));
  });
}

// The IDE's keyword lists of one syntax file, lower-cased.
function readSyntaxFile(file) {
  const words = {};
  let section = '';
  for (const line of fs.readFileSync(file, 'utf8').split(/\r?\n/)) {
    const header = /^\[(\w+)\]$/.exec(line);
    if (header) {
      section = header[1];
      continue;
    }
    const entry = /^(\w+)=(.*)$/.exec(line);
    if (section === 'Keywords' && entry)
      words[entry[1]] = entry[2].split(' ').filter(Boolean).map((w) => w.toLowerCase());
  }
  return words;
}

// The IDE's assembly syntax files of a language id: the sn-class ones are
// those of class 41, the family ones those of classes 52 to 55; "old" files
// are the previous mnemonic set.
function syntaxFilesOf(language) {
  const folder = path.join(repositoryRoot, 'resources', 'EditConfig');
  const previous = language.endsWith('-previous');
  const sn = language.startsWith('lumo-sn');
  return fs
    .readdirSync(folder)
    .filter((name) => {
      const match = /^SyntaxEdit_(new|old)_(\d\d)\d\d\.ini$/.exec(name);
      return match && (match[1] === 'old') === previous && (match[2] === '41') === sn;
    })
    .map((name) => path.join(folder, name));
}

const assemblyLanguages = manifest.contributes.languages.map((l) => l.id);

module.exports = {
  extensionRoot,
  repositoryRoot,
  binFolder,
  manifest,
  assemblyLanguages,
  grammarOf,
  tokenize,
  readSyntaxFile,
  syntaxFilesOf,
};
