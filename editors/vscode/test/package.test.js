'use strict';
// Packaging the extension with vsce: the .vsix holds the manifest, the
// code and the grammars, and none of the tests or development packages.
const assert = require('assert');
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const yauzl = require('yauzl');
const { extensionRoot, manifest } = require('./support');

function entriesOf(zipFile) {
  return new Promise((resolve, reject) => {
    yauzl.open(zipFile, { lazyEntries: true }, (error, zip) => {
      if (error)
        return reject(error);
      const names = [];
      zip.on('entry', (entry) => {
        names.push(entry.fileName);
        zip.readEntry();
      });
      zip.on('end', () => resolve(names));
      zip.on('error', reject);
      zip.readEntry();
    });
  });
}

describe('package', function () {
  let folder;
  before(function () {
    folder = fs.mkdtempSync(path.join(os.tmpdir(), 'lumo-vsix-'));
  });
  after(function () {
    fs.rmSync(folder, { recursive: true, force: true });
  });

  it('vsce packages the extension', async function () {
    const vsix = path.join(folder, 'lumo.vsix');
    const vsce = require.resolve('@vscode/vsce/vsce');
    // The extension has no runtime packages, no licence file (it is not
    // published) and no repository.
    execFileSync(process.execPath, [vsce, 'package', '--no-dependencies', '--skip-license', '--allow-missing-repository',
      '--out', vsix], { cwd: extensionRoot, stdio: 'pipe' });
    assert.ok(fs.statSync(vsix).size > 0);

    const names = await entriesOf(vsix);
    const expected = ['extension/package.json', 'extension/extension.js', 'extension/project.js',
      'extension/language-configuration.json', 'extension/syntaxes/chips.json',
      ...manifest.contributes.grammars.map((g) => `extension/${path.posix.normalize(g.path)}`)];
    for (const name of expected)
      assert.ok(names.includes(name), `${name} is not in the package: ${names.join(' ')}`);
    for (const name of names)
      assert.ok(!/^extension\/(test|node_modules)\//.test(name), `${name} is in the package`);
  });
});
