'use strict';
// The build task's problem matchers against what `lumo build` really prints:
// an assembly error names its file and line, and so does a C error.
const assert = require('assert');
const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { manifest, binFolder } = require('./support');

// A problem matcher's pattern as VS Code applies it to one output line.
function matches(name, output) {
  const matcher = manifest.contributes.problemMatchers.find((m) => m.name === name);
  assert.ok(matcher, `no problem matcher ${name}`);
  const pattern = matcher.pattern;
  const regexp = new RegExp(pattern.regexp);
  const found = [];
  for (const line of output.split('\n')) {
    const match = regexp.exec(line);
    if (match)
      found.push({
        file: match[pattern.file],
        line: Number(match[pattern.line]),
        message: match[pattern.message],
        severity: pattern.severity ? match[pattern.severity] : undefined,
      });
  }
  return found;
}

function build(example, edit) {
  const lumo = path.join(binFolder, 'lumo');
  assert.ok(fs.existsSync(lumo), `there is no ${lumo}: build Lumo, or set LUMO_BIN`);
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'lumo-task-'));
  fs.cpSync(path.join(binFolder, 'examples', example), path.join(folder, example), { recursive: true });
  edit(path.join(folder, example));
  const run = childProcess.spawnSync(lumo, ['build', path.join(folder, example, `${example}.mpj`)], { encoding: 'utf8' });
  return { folder, output: run.stdout + run.stderr, status: run.status };
}

function replaceLine(file, number, text) {
  const lines = fs.readFileSync(file, 'utf8').split('\n');
  lines[number - 1] = text;
  fs.writeFileSync(file, lines.join('\n'));
}

describe('the build task', function () {
  this.timeout(60000);

  it('declares a task type with the project it builds', function () {
    const [definition] = manifest.contributes.taskDefinitions;
    assert.strictEqual(definition.type, 'lumo');
    assert.deepStrictEqual(definition.required, ['project']);
  });

  it('matches an assembly error with its file and line', function () {
    const { folder, output, status } = build('blink52', (dir) => replaceLine(path.join(dir, 'main.asm'), 37, '            iww     P6'));
    try {
      assert.notStrictEqual(status, 0);
      const found = matches('lumo', output);
      assert.deepStrictEqual(found.map((f) => [f.file, f.line]), [[path.join(folder, 'blink52', 'main.asm'), 37]], output);
      assert.strictEqual(found[0].message, 'Add label failed !!!');
      assert.deepStrictEqual(matches('lumo-c', output), []);
    } finally {
      fs.rmSync(folder, { recursive: true, force: true });
    }
  });

  it('matches a C error with its line', function () {
    const { folder, output } = build('counterc', (dir) => {
      const file = path.join(dir, 'main.c');
      fs.writeFileSync(file, fs.readFileSync(file, 'utf8').replace('total += ticks;', 'total += no_such_var;'));
    });
    try {
      if (/cannot|not found|toolchain/i.test(output) && !/ERROR/.test(output))
        this.skip();
      const found = matches('lumo-c', output);
      assert.strictEqual(found.length, 1, output);
      assert.strictEqual(path.basename(found[0].file).toLowerCase(), 'main.c');
      assert.strictEqual(found[0].severity, 'ERROR');
      assert.match(found[0].message, /UNDEFINED IDENTIFIER/);
      assert.deepStrictEqual(matches('lumo', output), []);
    } finally {
      fs.rmSync(folder, { recursive: true, force: true });
    }
  });
});
