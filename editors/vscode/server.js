'use strict';
// How the extension runs the language server, `lumo lsp`: the program from
// the settings, its command line, the documents it serves and the message
// when it does not start. Plain Node: no part of it needs VS Code.

// The program when the setting names none: `lumo` on PATH.
const defaultExecutable = 'lumo';

// The languages of the assembly sources (package.json); the server knows a
// document's chip and mnemonic set from its project, whichever of these
// VS Code gave it. C sources are not the server's.
const assemblyLanguages = ['lumo-family', 'lumo-family-previous', 'lumo-sn', 'lumo-sn-previous'];

// The `lumo` program of the setting lumo.executable: a path, or a name
// looked up on PATH. `setting` is the setting's value and its
// configuration.inspect() values. In a workspace that is not trusted only
// the user's own value counts, never one the workspace brings along (VS
// Code keeps to that for the restricted setting too; the extension does
// not rely on it).
function executableOf(setting, trusted) {
  const value = trusted ? setting.value : setting.globalValue;
  return typeof value === 'string' && value.trim() !== '' ? value.trim() : defaultExecutable;
}

// The server's command line, as vscode-languageclient's Executable: no
// shell, and no transport named, so the client talks over the program's
// standard input and output and adds no argument of its own.
function serverOptions(executable) {
  return { command: executable, args: ['lsp', '--stdio'] };
}

// Files on disk in the assembly languages: the server finds each one's
// project from its path.
function documentSelector() {
  return assemblyLanguages.map((language) => ({ scheme: 'file', language }));
}

// The message when the server does not start (the program is missing, is
// no program, or is a `lumo` without the language server). `error` is what
// the client's start failed with: an Error or, from a failed spawn, a
// string.
function startFailureMessage(executable, error) {
  const reason = error instanceof Error ? error.message : String(error);
  return `Lumo: the language server "${executable} lsp" did not start (${reason}). ` +
    'Set lumo.executable in your user settings to the lumo program (a path, or a name on PATH), ' +
    'then run "Lumo: Restart Language Server".';
}

module.exports = { defaultExecutable, assemblyLanguages, executableOf, serverOptions, documentSelector, startFailureMessage };
