'use strict';
// The Lumo extension: the debugger (the adapter is `lumo dap`, a program of
// the Lumo installation) and the choice of each assembly file's grammar
// from its project.
const path = require('path');
const vscode = require('vscode');
const project = require('./project');
const { chips } = require('./syntaxes/chips.json');

const debugType = 'lumo';
// The language VS Code gives .asm, .ash and .inc files (package.json).
const defaultLanguage = 'lumo-family';

function settings() {
  return vscode.workspace.getConfiguration('lumo');
}

// The highest folder searched for a file's project: its workspace folder,
// or the file's own folder outside any workspace folder.
function topFolderOf(uri) {
  const folder = vscode.workspace.getWorkspaceFolder(uri);
  return folder && folder.uri.scheme === 'file' ? folder.uri.fsPath : path.dirname(uri.fsPath);
}

function projectOf(document) {
  if (document.uri.scheme !== 'file')
    return null;
  return project.findProjectFile(document.uri.fsPath, topFolderOf(document.uri));
}

// Gives an assembly file the grammar of its project's chip and mnemonic set.
// Only the language VS Code chose from the file name is replaced, so that a
// language the user picked stays.
function chooseLanguage(document) {
  if (document.languageId !== defaultLanguage || !project.isAssemblyFile(document.fileName))
    return;
  if (!settings().get('languageFromProject', true))
    return;
  const file = projectOf(document);
  const text = file && project.readProjectFile(file);
  const language = text && project.languageOf(project.readProject(text), chips);
  if (language && language !== document.languageId)
    vscode.languages.setTextDocumentLanguage(document, language);
}

// The adapter runs as "<lumo.executable> dap", started as a program of its
// own (no shell), in the session's workspace folder.
const adapterFactory = {
  createDebugAdapterDescriptor(session) {
    const executable = settings().get('executable') || 'lumo';
    const folder = session.workspaceFolder;
    const options = folder && folder.uri.scheme === 'file' ? { cwd: folder.uri.fsPath } : undefined;
    return new vscode.DebugAdapterExecutable(executable, ['dap'], options);
  },
};

const configurationProvider = {
  resolveDebugConfiguration(folder, config) {
    if (!config.type && !config.request && !config.name) {
      // Started without a launch.json: debug the project of the file in the editor.
      const editor = vscode.window.activeTextEditor;
      const file = editor && projectOf(editor.document);
      if (!file) {
        vscode.window.showErrorMessage('Lumo: no project file (.mpj) found for this file; add a launch configuration.');
        return undefined;
      }
      config = { type: debugType, request: 'launch', name: 'Lumo: debug the project', project: file };
    }
    if (!config.project) {
      vscode.window.showErrorMessage('Lumo: the launch configuration names no project (.mpj).');
      return null; // opens launch.json
    }
    return project.withDefaults(config);
  },
};

function activate(context) {
  context.subscriptions.push(
    vscode.debug.registerDebugAdapterDescriptorFactory(debugType, adapterFactory),
    vscode.debug.registerDebugConfigurationProvider(debugType, configurationProvider),
    vscode.workspace.onDidOpenTextDocument(chooseLanguage),
  );
  vscode.workspace.textDocuments.forEach(chooseLanguage);
}

function deactivate() {}

module.exports = { activate, deactivate };
