'use strict';
// Packaging the extension with vsce: the .vsix holds the manifest, the
// bundled code with the packages it runs on, and the grammars, and none of
// the tests or development packages.
const assert = require('assert');
const { execFileSync, spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const yauzl = require('yauzl');
const { extensionRoot, manifest } = require('./support');

// Calls `onEntry(entry, zip)` for each entry of a zip file in turn; the
// next entry is read once the promise `onEntry` gives has settled.
function eachEntry(zipFile, onEntry) {
  return new Promise((resolve, reject) => {
    yauzl.open(zipFile, { lazyEntries: true }, (error, zip) => {
      if (error)
        return reject(error);
      zip.on('entry', (entry) => {
        Promise.resolve(onEntry(entry, zip)).then(() => zip.readEntry(), reject);
      });
      zip.on('end', resolve);
      zip.on('error', reject);
      zip.readEntry();
    });
  });
}

function extractEntry(zip, entry, folder) {
  const target = path.join(folder, entry.fileName);
  assert.ok(!path.relative(folder, target).startsWith('..'), entry.fileName);
  fs.mkdirSync(path.dirname(target), { recursive: true });
  return new Promise((resolve, reject) => {
    zip.openReadStream(entry, (error, stream) => {
      if (error)
        return reject(error);
      stream.pipe(fs.createWriteStream(target)).on('finish', resolve).on('error', reject);
    });
  });
}

// Loads the extension's main file in a Node of its own, started in the
// unpacked package: the modules it needs must all be in the file or in
// Node. Only the `vscode` module, which VS Code alone provides, is stood in
// for, by an object that answers any use with itself. Prints the names of
// the functions the module exports.
const loadScript = `
const Module = require('module');
const load = Module._load;
const standIn = new Proxy(function () {}, { get: () => standIn, construct: () => standIn, apply: () => standIn });
Module._load = function (request, ...rest) {
  return request === 'vscode' ? standIn : load.call(this, request, ...rest);
};
const extension = require(process.argv[1]);
process.stdout.write(JSON.stringify(Object.keys(extension).filter((k) => typeof extension[k] === 'function').sort()));
`;

describe('package', function () {
  let folder;
  let vsix;
  let names;
  before(async function () {
    folder = fs.mkdtempSync(path.join(os.tmpdir(), 'lumo-vsix-'));
    vsix = path.join(folder, 'lumo.vsix');
    const vsce = require.resolve('@vscode/vsce/vsce');
    // The runtime packages are bundled into the main file (the manifest's
    // vscode:prepublish script, which vsce runs), so none are added beside
    // it. The extension has no licence file (it is not published) and no
    // repository.
    execFileSync(process.execPath, [vsce, 'package', '--no-dependencies', '--skip-license', '--allow-missing-repository',
      '--out', vsix], { cwd: extensionRoot, stdio: 'pipe' });
    names = [];
    await eachEntry(vsix, (entry) => names.push(entry.fileName));
  });
  after(function () {
    fs.rmSync(folder, { recursive: true, force: true });
  });

  it('holds the manifest, the main file and the grammars, and no tests or packages', function () {
    const expected = ['extension/package.json', `extension/${path.posix.normalize(manifest.main)}`,
      'extension/language-configuration.json',
      ...manifest.contributes.grammars.map((g) => `extension/${path.posix.normalize(g.path)}`)];
    for (const name of expected)
      assert.ok(names.includes(name), `${name} is not in the package: ${names.join(' ')}`);
    for (const name of names)
      assert.ok(!/^extension\/(test|node_modules)\//.test(name), `${name} is in the package`);
  });

  it('loads its main file with nothing but Node and VS Code', async function () {
    const unpacked = path.join(folder, 'unpacked');
    await eachEntry(vsix, (entry, zip) => extractEntry(zip, entry, unpacked));
    const installed = path.join(unpacked, 'extension');
    const env = { ...process.env };
    delete env.NODE_PATH;
    const run = spawnSync(process.execPath, ['-e', loadScript, path.join(installed, manifest.main)],
      { cwd: installed, env, encoding: 'utf8' });
    assert.strictEqual(run.status, 0, `${manifest.main} did not load:\n${run.stderr}`);
    assert.deepStrictEqual(JSON.parse(run.stdout), ['activate', 'deactivate']);
  });
});
