'use strict';
// The language server as the extension runs it: the program chosen from
// the settings, and the built `lumo lsp` started from the extension's own
// server options, spoken to with the protocol library the language client
// uses.
const assert = require('assert');
const { spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { pathToFileURL } = require('url');
const project = require('../project');
const server = require('../server');
const { chips } = require('../syntaxes/chips.json');
const { repositoryRoot, binFolder, manifest } = require('./support');

// The protocol package of the language client, not another copy.
const protocol = require(require.resolve('vscode-languageserver-protocol/node', {
  paths: [path.dirname(require.resolve('vscode-languageclient/package.json'))],
}));

const lumo = path.join(binFolder, 'lumo');

describe('language server', function () {
  describe('runs the lumo program of the settings', function () {
    const userProgram = '/opt/lumo/bin/lumo';
    const workspaceProgram = './tools/lumo';
    const cases = [
      { name: 'the setting\'s value', trusted: true, setting: { value: userProgram, globalValue: userProgram }, expected: userProgram },
      { name: 'the user\'s value in a workspace not trusted', trusted: false, setting: { value: workspaceProgram, globalValue: userProgram }, expected: userProgram },
      { name: 'lumo on PATH when the user set none in a workspace not trusted', trusted: false, setting: { value: workspaceProgram }, expected: 'lumo' },
      { name: 'lumo on PATH for an empty value', trusted: true, setting: { value: '', globalValue: '' }, expected: 'lumo' },
      { name: 'lumo on PATH for blanks', trusted: true, setting: { value: '   ' }, expected: 'lumo' },
      { name: 'lumo on PATH for a value that is no text', trusted: true, setting: { value: 42 }, expected: 'lumo' },
      { name: 'a path without the blanks around it', trusted: true, setting: { value: ` ${userProgram}\t` }, expected: userProgram },
    ];
    for (const c of cases) {
      it(c.name, function () {
        const setting = { defaultValue: manifest.contributes.configuration.properties['lumo.executable'].default, ...c.setting };
        assert.strictEqual(server.executableOf(setting, c.trusted), c.expected);
      });
    }

    it('and names the setting when the program does not start', async function () {
      const missing = path.join(os.tmpdir(), 'no-such-folder-of-lumo', 'lumo');
      const options = server.serverOptions(missing);
      const error = await new Promise((resolve, reject) => {
        const child = spawn(options.command, options.args, { stdio: 'pipe' });
        child.on('error', resolve);
        child.on('spawn', () => {
          child.kill();
          reject(new Error(`${missing} started`));
        });
      });
      const message = server.startFailureMessage(missing, error);
      for (const part of ['lumo.executable', `"${missing} lsp"`, error.message])
        assert.ok(message.includes(part), `${JSON.stringify(part)} is not in ${JSON.stringify(message)}`);
    });
  });

  describe('lumo lsp, started from the extension\'s server options', function () {
    let workspace;
    let child;
    let connection;
    let initializeResult;
    let stderr = '';
    // Who waits for the next diagnostics of a document, by its URI.
    const waiting = new Map();

    function nextDiagnostics(uri) {
      assert.ok(!waiting.has(uri), `already waiting for ${uri}`);
      return new Promise((resolve) => waiting.set(uri, resolve));
    }

    before(async function () {
      assert.ok(fs.existsSync(lumo), `there is no ${lumo}: build Lumo, or set LUMO_BIN to the folder of the lumo program`);
      workspace = fs.mkdtempSync(path.join(os.tmpdir(), 'lumo-lsp-'));
      for (const name of ['blink41', 'blink52'])
        fs.cpSync(path.join(repositoryRoot, 'resources', 'examples', name), path.join(workspace, name), { recursive: true });

      // As the language client starts it: the command and arguments as
      // they are, standard input and output for the messages, in the
      // workspace folder.
      const options = server.serverOptions(lumo);
      child = spawn(options.command, options.args, { cwd: workspace, stdio: 'pipe' });
      child.stderr.on('data', (data) => { stderr += data; });
      connection = protocol.createProtocolConnection(
        new protocol.StreamMessageReader(child.stdout), new protocol.StreamMessageWriter(child.stdin));
      connection.onNotification(protocol.PublishDiagnosticsNotification.type, (params) => {
        const resolve = waiting.get(params.uri);
        waiting.delete(params.uri);
        if (resolve)
          resolve(params.diagnostics);
      });
      connection.listen();
      const folder = pathToFileURL(workspace).href;
      initializeResult = await connection.sendRequest(protocol.InitializeRequest.type, {
        processId: process.pid,
        rootUri: folder,
        workspaceFolders: [{ uri: folder, name: path.basename(workspace) }],
        capabilities: { textDocument: { publishDiagnostics: {}, synchronization: { didSave: true } } },
      });
      await connection.sendNotification(protocol.InitializedNotification.type, {});
    });

    after(function () {
      if (connection)
        connection.dispose();
      if (child && child.exitCode === null && child.signalCode === null)
        child.kill();
      if (workspace)
        fs.rmSync(workspace, { recursive: true, force: true });
    });

    it('offers the features the extension gives', function () {
      const capabilities = initializeResult.capabilities;
      const features = [
        'definitionProvider', 'referencesProvider', 'hoverProvider', 'completionProvider',
        'documentSymbolProvider', 'workspaceSymbolProvider',
      ];
      for (const feature of features)
        assert.ok(capabilities[feature], `no ${feature} in ${JSON.stringify(capabilities)}`);
      const sync = capabilities.textDocumentSync;
      assert.strictEqual(sync.openClose, true);
      assert.strictEqual(sync.change, protocol.TextDocumentSyncKind.Incremental);
      assert.ok(sync.save, 'no didSave');
      assert.strictEqual(capabilities.semanticTokensProvider.full, true);
    });

    it('sends semantic token types that VS Code colours', function () {
      // A type of the protocol, or one the manifest gives TextMate scopes
      // for in every assembly language.
      const standard = new Set(Object.values(protocol.SemanticTokenTypes));
      const mappedIn = (type) => manifest.contributes.languages.every((language) =>
        (manifest.contributes.semanticTokenScopes || []).some((entry) =>
          entry.language === language.id && Array.isArray(entry.scopes[type]) && entry.scopes[type].length > 0));
      const { legend } = initializeResult.capabilities.semanticTokensProvider;
      assert.ok(legend.tokenTypes.length > 0, 'no token types');
      for (const type of legend.tokenTypes)
        assert.ok(standard.has(type) || mappedIn(type), `${type} is neither a protocol type nor mapped to scopes`);
      const modifiers = new Set(Object.values(protocol.SemanticTokenModifiers));
      for (const modifier of legend.tokenModifiers)
        assert.ok(modifiers.has(modifier), `${modifier} is no protocol modifier`);
    });

    // One example of each assembler design, its first jump sent to a label
    // that does not exist.
    const label = 'no_such_label';
    for (const example of ['blink41', 'blink52']) {
      it(`reports an error in ${example} as it is typed, and its end when fixed`, async function () {
        const folder = path.join(workspace, example);
        const languageId = project.languageOf(project.readProject(project.readProjectFile(path.join(folder, `${example}.mpj`))), chips);
        assert.ok(server.assemblyLanguages.includes(languageId), `${example} has language ${languageId}`);
        const file = path.join(folder, 'main.asm');
        const uri = pathToFileURL(file).href;
        const lines = fs.readFileSync(file, 'utf8').split('\n');
        const line = lines.findIndex((l) => /^\s+jmp\s+start\b/.test(l));
        assert.ok(line >= 0, `no "jmp start" in ${file}`);
        const character = lines[line].indexOf('start');
        lines[line] = lines[line].replace(/\bstart\b/, label);

        const opened = nextDiagnostics(uri);
        await connection.sendNotification(protocol.DidOpenTextDocumentNotification.type, {
          textDocument: { uri, languageId, version: 1, text: lines.join('\n') },
        });
        const diagnostics = await opened;
        assert.strictEqual(diagnostics.length, 1, `${JSON.stringify(diagnostics)}\n${stderr}`);
        const [diagnostic] = diagnostics;
        assert.strictEqual(diagnostic.severity, protocol.DiagnosticSeverity.Error);
        assert.strictEqual(diagnostic.range.start.line, line);
        assert.ok(diagnostic.message.includes(label), diagnostic.message);

        // The label put back by an incremental change, as VS Code sends it.
        const fixed = nextDiagnostics(uri);
        await connection.sendNotification(protocol.DidChangeTextDocumentNotification.type, {
          textDocument: { uri, version: 2 },
          contentChanges: [{
            range: { start: { line, character }, end: { line, character: character + label.length } },
            text: 'start',
          }],
        });
        assert.deepStrictEqual(await fixed, []);
        await connection.sendNotification(protocol.DidCloseTextDocumentNotification.type, { textDocument: { uri } });
      });
    }

    it('ends at shutdown and exit, as the client stops it', async function () {
      const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
      await connection.sendRequest(protocol.ShutdownRequest.type);
      await connection.sendNotification(protocol.ExitNotification.type);
      assert.deepStrictEqual(await exited, { code: 0, signal: null });
    });
  });
});
