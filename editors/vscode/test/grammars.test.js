'use strict';
// The grammars under VS Code's TextMate engine: the words of the IDE's
// syntax files, the lexical rules of the assemblers, and the example
// programs.
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const project = require('../project');
const { chips } = require('../syntaxes/chips.json');
const {
  repositoryRoot,
  assemblyLanguages,
  grammarOf,
  tokenize,
  readSyntaxFile,
  syntaxFilesOf,
} = require('./support');

const scope = {
  mnemonic: 'keyword.other.mnemonic.lumo',
  directive: 'keyword.control.directive.lumo',
  register: 'variable.language.register.lumo',
  operator: 'keyword.operator.lumo',
  operatorWord: 'keyword.operator.word.lumo',
  hex: 'constant.numeric.hex.lumo',
  binary: 'constant.numeric.binary.lumo',
  decimal: 'constant.numeric.decimal.lumo',
  semicolonComment: 'comment.line.semicolon.lumo',
  slashComment: 'comment.line.double-slash.lumo',
  blockComment: 'comment.block.lumo',
  string: 'string.quoted.double.lumo',
  label: 'entity.name.label.lumo',
};

const snLanguages = assemblyLanguages.filter((l) => l.startsWith('lumo-sn'));
const familyLanguages = assemblyLanguages.filter((l) => l.startsWith('lumo-family'));

// The run of tokens carrying `name` around column `start`: [first, end).
function runOf(tokens, start, name) {
  const index = tokens.findIndex((t) => t.start <= start && start < t.start + t.text.length);
  if (index < 0 || !tokens[index].scopes.includes(name))
    return null;
  let first = index;
  while (first > 0 && tokens[first - 1].scopes.includes(name))
    --first;
  let last = index;
  while (last + 1 < tokens.length && tokens[last + 1].scopes.includes(name))
    ++last;
  return [tokens[first].start, tokens[last].start + tokens[last].text.length];
}

function describeTokens(tokens) {
  return tokens.map((t) => `${JSON.stringify(t.text)} ${t.scopes.slice(1).join(' ')}`).join('\n  ');
}

// `text` tokenized; on line `line` the text `find` (its first occurrence, or
// its last with `last`) is exactly one run of `expected`, or, with
// `expected = {not: prefix}`, has no scope that starts with `prefix`.
async function check(language, { text, line = 0, find, last = false, expected }) {
  const lines = tokenize(await grammarOf(language), text);
  const lineText = text.split('\n')[line];
  const start = last ? lineText.lastIndexOf(find) : lineText.indexOf(find);
  assert.ok(start >= 0, `${JSON.stringify(find)} is not in ${JSON.stringify(lineText)}`);
  const tokens = lines[line];
  const context = `${language}: ${JSON.stringify(lineText)}\n  ${describeTokens(tokens)}`;
  if (typeof expected === 'object') {
    const overlapping = tokens.filter((t) => t.start < start + find.length && start < t.start + t.text.length);
    for (const token of overlapping)
      assert.ok(!token.scopes.some((s) => s.startsWith(expected.not)), `${find} is not ${expected.not} in ${context}`);
    return;
  }
  assert.deepStrictEqual(runOf(tokens, start, expected), [start, start + find.length], `${find} as ${expected} in ${context}`);
}

describe('grammars', function () {
  describe('know the words of the IDE syntax files', function () {
    const classes = [
      ['Instructions', scope.mnemonic],
      ['Directives', scope.directive],
      ['Registers', scope.register],
    ];
    for (const language of assemblyLanguages) {
      it(`${language}: every instruction, directive and register, in either case`, async function () {
        const files = syntaxFilesOf(language);
        assert.ok(files.length > 0, `no syntax file of ${language}`);
        const grammar = await grammarOf(language);
        for (const file of files) {
          const words = readSyntaxFile(file);
          for (const [key, expected] of classes) {
            assert.ok(words[key].length > 0, `${file} lists no ${key}`);
            // The files list mnemonics and directives in lower case and
            // registers in upper case: each is tried in the other case too.
            const spellings = words[key].flatMap((w) => [w, w.toUpperCase()]);
            const lines = tokenize(grammar, spellings.map((w) => `\t${w}`).join('\n'));
            spellings.forEach((word, i) => {
              assert.deepStrictEqual(runOf(lines[i], 1, expected), [1, 1 + word.length],
                `${path.basename(file)}: ${word} as ${expected}\n  ${describeTokens(lines[i])}`);
            });
          }
        }
      });
    }

    // A mnemonic only the other set has is no mnemonic here.
    for (const language of assemblyLanguages) {
      it(`${language}: not the other mnemonic set's own words`, async function () {
        const other = language.endsWith('-previous') ? language.replace(/-previous$/, '') : `${language}-previous`;
        const wordsOf = (l) => new Set(syntaxFilesOf(l).flatMap((f) => readSyntaxFile(f).Instructions));
        const own = wordsOf(language);
        const foreign = [...wordsOf(other)].filter((w) => !own.has(w));
        assert.ok(foreign.length > 0, `${other} has no mnemonic of its own`);
        const lines = tokenize(await grammarOf(language), foreign.map((w) => `\t${w}`).join('\n'));
        foreign.forEach((word, i) => {
          assert.ok(lines[i].every((t) => !t.scopes.includes(scope.mnemonic)), `${word} in ${language}`);
        });
      });
    }
  });

  describe('follow the assemblers\' lexical rules', function () {
    const cases = [
      // Numbers in every radix, letters in either case.
      { in: assemblyLanguages, text: 'VALUE equ 0x1F', find: '0x1F', expected: scope.hex },
      { in: assemblyLanguages, text: 'VALUE equ 0XaB', find: '0XaB', expected: scope.hex },
      { in: assemblyLanguages, text: 'VALUE equ 0FFh', find: '0FFh', expected: scope.hex },
      { in: assemblyLanguages, text: 'VALUE equ 1fH', find: '1fH', expected: scope.hex },
      { in: assemblyLanguages, text: 'VALUE equ ffh', find: 'ffh', expected: scope.hex },
      { in: assemblyLanguages, text: 'VALUE equ 1010b', find: '1010b', expected: scope.binary },
      { in: assemblyLanguages, text: 'VALUE equ 01B', find: '01B', expected: scope.binary },
      { in: familyLanguages, text: 'VALUE equ 0b1010', find: '0b1010', expected: scope.binary },
      { in: snLanguages, text: 'VALUE equ 0b1010', find: '0b1010', expected: { not: 'constant.numeric' } },
      { in: assemblyLanguages, text: 'VALUE equ 42', find: '42', expected: scope.decimal },
      { in: assemblyLanguages, text: 'VALUE equ 12ab', find: '12ab', expected: { not: 'constant.numeric' } },
      { in: assemblyLanguages, text: 'VALUE equ 102b', find: '102b', expected: { not: 'constant.numeric' } },
      { in: assemblyLanguages, text: 'VALUE equ STATUS2', find: 'STATUS2', expected: { not: 'constant.numeric' } },
      { in: assemblyLanguages, text: 'VALUE equ STATUS2', find: 'STATUS2', expected: { not: scope.register } },
      { in: familyLanguages, text: 'LED equ 0x06.3', find: '3', last: true, expected: scope.decimal },
      { in: familyLanguages, text: 'LED equ 0x06.3', find: '0x06', expected: scope.hex },
      { in: familyLanguages, text: '\tbts P6.3', find: 'P6', expected: scope.register },
      { in: snLanguages, text: '\tmov a, #0x01', find: '0x01', expected: scope.hex },
      { in: familyLanguages, text: '\tmov a,@0xFE', find: '0xFE', expected: scope.hex },
      // Comments: ";" and "//" to the line end, "/* */" within and across lines.
      { in: assemblyLanguages, text: '\tnop ; wait, 1 cycle', find: '; wait, 1 cycle', expected: scope.semicolonComment },
      { in: assemblyLanguages, text: '; a comment line', find: '; a comment line', expected: scope.semicolonComment },
      { in: assemblyLanguages, text: '\tnop // or so', find: '// or so', expected: scope.slashComment },
      { in: assemblyLanguages, text: '\t/* 1 */ nop', find: '/* 1 */', expected: scope.blockComment },
      { in: assemblyLanguages, text: '\t/* 1 */ nop', find: 'nop', expected: scope.mnemonic },
      { in: assemblyLanguages, text: '/* from here\n\tnop 0x10\nto here */ nop', line: 1, find: '\tnop 0x10', expected: scope.blockComment },
      { in: assemblyLanguages, text: '/* from here\n\tnop 0x10\nto here */ nop', line: 2, find: 'nop', expected: scope.mnemonic },
      // Strings: double quotes, on one line; a ";" inside is no comment.
      { in: assemblyLanguages, text: 'TEXT db "a;b", 0', find: '"a;b"', expected: scope.string },
      { in: assemblyLanguages, text: 'TEXT db "a;b", 0', find: '0', last: true, expected: scope.decimal },
      { in: assemblyLanguages, text: '\tdb "open\n\tnop', find: '"open', expected: scope.string },
      { in: assemblyLanguages, text: '\tdb "open\n\tnop', line: 1, find: 'nop', expected: scope.mnemonic },
      // Labels: a name before a colon, and a name that is no keyword in
      // the first column.
      { in: assemblyLanguages, text: 'start:\tnop', find: 'start', expected: scope.label },
      { in: assemblyLanguages, text: 'start:\tnop', find: 'nop', expected: scope.mnemonic },
      { in: assemblyLanguages, text: '  far_work :  ret', find: 'far_work', expected: scope.label },
      { in: assemblyLanguages, text: '@@:\tnop', find: '@@', expected: scope.label },
      { in: assemblyLanguages, text: 'DELAY\tequ\t50', find: 'DELAY', expected: scope.label },
      { in: assemblyLanguages, text: 'DELAY\tequ\t50', find: 'equ', expected: scope.directive },
      { in: assemblyLanguages, text: 'wait macro cycles', find: 'wait', expected: scope.label },
      { in: assemblyLanguages, text: 'if DELAY > 2', find: 'if', expected: scope.directive },
      { in: assemblyLanguages, text: 'Else', find: 'Else', expected: scope.directive },
      { in: assemblyLanguages, text: 'STATUS equ 3', find: 'STATUS', expected: scope.register },
      { in: assemblyLanguages, text: '\tjmp loop', find: 'loop', expected: { not: 'entity.name' } },
      // Operators of the operator tables.
      { in: assemblyLanguages, text: 'if DELAY <= 2', find: '<=', expected: scope.operator },
      { in: snLanguages, text: '\tjmp $-1', find: '-', expected: scope.operator },
      { in: snLanguages, text: 'MASK = 1 << 3', find: '<<', expected: scope.operator },
      { in: familyLanguages, text: '\tmov a,@high TABLE', find: 'high', expected: scope.operatorWord },
      { in: familyLanguages, text: '\tmov a,@TABLE SHR 8', find: 'SHR', expected: scope.operatorWord },
      { in: snLanguages, text: '\tmov a, #high', find: 'high', expected: { not: 'keyword' } },
      // A register after the design's immediate mark, and not after the other design's.
      { in: snLanguages, text: '\tmov a, #STATUS', find: 'STATUS', expected: scope.register },
      { in: familyLanguages, text: '\tmov a,@STATUS', find: 'STATUS', expected: scope.register },
      { in: familyLanguages, text: '\tmov a,#STATUS', find: 'STATUS', expected: { not: scope.register } },
      { in: assemblyLanguages, text: 'VALUE equ x@STATUS', find: 'STATUS', expected: { not: scope.register } },
      // The sn-class directives that start with "." or "@", and the family's "#" ones.
      { in: snLanguages, text: '.code', find: '.code', expected: scope.directive },
      { in: snLanguages, text: '\t@bit FLAG', find: '@bit', expected: scope.directive },
      { in: familyLanguages, text: '#include "LU5201.ash"', find: '#include', expected: scope.directive },
      { in: familyLanguages, text: '#include "LU5201.ash"', find: '"LU5201.ash"', expected: scope.string },
      { in: familyLanguages, text: '\t.section code', find: '.section', expected: scope.directive },
    ];
    for (const c of cases) {
      for (const language of c.in) {
        const expected = typeof c.expected === 'object' ? `not ${c.expected.not}` : c.expected;
        it(`${language}: ${JSON.stringify(c.text)}: ${JSON.stringify(c.find)} ${expected}`, async function () {
          await check(language, c);
        });
      }
    }
  });

  describe('colour the example programs', function () {
    // Numbers as the assemblers read them (parseNumber), for the oracle.
    function isNumber(word, binaryPrefix) {
      return /^0x[0-9a-f]+$/i.test(word) || /^[0-9a-f]+h$/i.test(word)
        || (binaryPrefix && /^0b[01]+$/i.test(word)) || /^[01]+b$/i.test(word) || /^[0-9]+$/.test(word);
    }

    const examplesFolder = path.join(repositoryRoot, 'resources', 'examples');
    const examples = fs.readdirSync(examplesFolder).sort().map((name) => {
      const folder = path.join(examplesFolder, name);
      const projectFile = fs.readdirSync(folder).find((f) => f.endsWith('.mpj'));
      const info = project.readProject(fs.readFileSync(path.join(folder, projectFile), 'utf8'));
      return { name, folder, language: project.languageOf(info, chips) };
    });

    it('takes a grammar from each assembly project and both designs occur', function () {
      const languages = new Set(examples.filter((e) => e.language).map((e) => e.language));
      assert.ok(languages.has('lumo-sn') && languages.has('lumo-family'), [...languages].join(' '));
    });

    for (const example of examples.filter((e) => e.language)) {
      const sources = fs.readdirSync(example.folder).filter((f) => project.isAssemblyFile(f));
      for (const source of sources) {
        it(`${example.name}/${source} (${example.language})`, async function () {
          const text = fs.readFileSync(path.join(example.folder, source), 'utf8');
          const lines = tokenize(await grammarOf(example.language), text);
          const ideWords = syntaxFilesOf(example.language).map(readSyntaxFile);
          const known = (key, word) => ideWords.some((w) => w[key].includes(word.toLowerCase()));
          const binaryPrefix = example.language.startsWith('lumo-family');
          text.split('\n').forEach((lineText, i) => {
            const tokens = lines[i];
            const where = `${source}:${i + 1}: ${lineText}\n  ${describeTokens(tokens)}`;
            // The comment: from the first ";" outside a string.
            const comment = /^[^";]*(?:"[^"]*"[^";]*)*(;.*)$/.exec(lineText);
            if (comment) {
              const start = lineText.length - comment[1].length;
              assert.deepStrictEqual(runOf(tokens, start, scope.semicolonComment), [start, lineText.length], where);
            }
            // The label (a name before a colon, or a name that is no
            // keyword in the first column), and the command word after it.
            const code = lineText.replace(/;.*$/, '');
            const colonLabel = /^\s*([A-Za-z_@$][\w@$]*)\s*:/.exec(code);
            const firstWord = /^([A-Za-z_@$][\w@$]*)(?=\s|$)/.exec(code);
            const keyword = (word) => ['Instructions', 'Directives', 'Registers'].some((key) => known(key, word));
            const label = colonLabel ? colonLabel[1] : firstWord && !keyword(firstWord[1]) ? firstWord[1] : null;
            const afterLabel = colonLabel ? colonLabel[0].length : label ? label.length : 0;
            if (label) {
              const start = code.indexOf(label);
              assert.deepStrictEqual(runOf(tokens, start, scope.label), [start, start + label.length], where);
            }
            const command = /^\s*([.#]?\w+)/.exec(code.slice(afterLabel));
            if (command) {
              const word = command[1];
              const start = code.indexOf(word, afterLabel);
              const expected = known('Instructions', word) ? scope.mnemonic : known('Directives', word) ? scope.directive : null;
              if (expected)
                assert.deepStrictEqual(runOf(tokens, start, expected), [start, start + word.length], where);
            }
            // Whatever is coloured as a number is one to the assembler.
            for (const token of tokens.filter((t) => t.scopes.some((s) => s.startsWith('constant.numeric'))))
              assert.ok(isNumber(token.text, binaryPrefix), `${token.text} is no number: ${where}`);
          });
        });
      }
    }
  });
});
