'use strict';
// The extension manifest against the generated grammars and the debugger's
// launch attributes.
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { extensionRoot, manifest, assemblyLanguages } = require('./support');

const contributes = manifest.contributes;

describe('manifest', function () {
  it('gives each language a generated grammar of the scope it names', function () {
    const grammarFiles = fs.readdirSync(path.join(extensionRoot, 'syntaxes')).filter((f) => f.endsWith('.tmLanguage.json'));
    assert.deepStrictEqual(contributes.grammars.map((g) => path.basename(g.path)).sort(), grammarFiles.sort());
    assert.deepStrictEqual(contributes.grammars.map((g) => g.language).sort(), [...assemblyLanguages].sort());
    for (const entry of contributes.grammars) {
      const grammar = JSON.parse(fs.readFileSync(path.join(extensionRoot, entry.path), 'utf8'));
      assert.strictEqual(grammar.scopeName, entry.scopeName, entry.path);
    }
  });

  it('associates the file extensions the IDE opens with one language only', function () {
    const claimed = contributes.languages.flatMap((l) => (l.extensions || []).map((e) => [e, l.id]));
    assert.deepStrictEqual(claimed.map(([e]) => e).sort(), ['.ash', '.asm', '.inc']);
    assert.strictEqual(new Set(claimed.map(([, id]) => id)).size, 1);
  });

  it('allows breakpoints and offers the debugger in every assembly language and C', function () {
    const expected = [...assemblyLanguages, 'c'].sort();
    assert.deepStrictEqual(contributes.breakpoints.map((b) => b.language).sort(), expected);
    const [debuggerEntry] = contributes.debuggers;
    assert.deepStrictEqual([...debuggerEntry.languages].sort(), expected);
  });

  it('describes the launch attributes the configurations use', function () {
    const [debuggerEntry] = contributes.debuggers;
    assert.strictEqual(debuggerEntry.type, 'lumo');
    const launch = debuggerEntry.configurationAttributes.launch;
    assert.deepStrictEqual(launch.required, ['project']);
    const configurations = [...debuggerEntry.initialConfigurations, ...debuggerEntry.configurationSnippets.map((s) => s.body)];
    for (const configuration of configurations) {
      assert.strictEqual(configuration.type, 'lumo');
      assert.strictEqual(configuration.request, 'launch');
      for (const key of Object.keys(configuration).filter((k) => !['type', 'request', 'name'].includes(k)))
        assert.ok(key in launch.properties, `${configuration.name}: ${key} is no launch attribute`);
      for (const key of launch.required)
        assert.ok(key in configuration, `${configuration.name} lacks ${key}`);
    }
  });

  it('reads the adapter program from the user settings only', function () {
    const setting = contributes.configuration.properties['lumo.executable'];
    assert.strictEqual(setting.scope, 'machine');
    assert.ok(manifest.capabilities.untrustedWorkspaces.restrictedConfigurations.includes('lumo.executable'));
  });
});
