'use strict';
// What the extension reads from a Lumo project file (.mpj): the chip, the
// project's language and its mnemonic set, and from those the grammar of
// the project's assembly files. Plain Node: no part of it needs VS Code.
const fs = require('fs');
const path = require('path');

const assemblyExtensions = new Set(['.asm', '.ash', '.inc']);

// The project's language as the project file numbers it.
const languageC = 2;

// A project file is a few kilobytes; a larger .mpj is not one of ours.
const largestProjectFile = 1024 * 1024;

function isAssemblyFile(fileName) {
  return assemblyExtensions.has(path.extname(fileName).toLowerCase());
}

function unescapeXml(text) {
  return text
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&quot;/g, '"')
    .replace(/&apos;/g, "'")
    .replace(/&amp;/g, '&');
}

function elementText(text, name) {
  const match = new RegExp(`<${name}>([^<]*)</${name}>`).exec(text);
  return match ? unescapeXml(match[1]).trim() : null;
}

// The project's chip, language and mnemonic set, or null when the text
// lacks what the IDE needs to open it. Like the IDE, a project whose
// Previous_Instruction_Set is anything but "0" uses the previous set.
function readProject(text) {
  const chip = elementText(text, 'Chip');
  const previous = elementText(text, 'Previous_Instruction_Set');
  if (!chip || previous === null)
    return null;
  const language = Number.parseInt(elementText(text, 'FilterIndex') || '0', 10);
  return { chip, language: Number.isNaN(language) ? 0 : language, previousSet: previous !== '0' };
}

// The language id of an assembly project's files: the chip's design (from
// chips.json, written from the chip catalogue) and the project's mnemonic
// set. Null for a C project, whose assembly files are for the C
// toolchain, and for a chip the catalogue does not know.
function languageOf(projectInfo, chips) {
  if (!projectInfo || projectInfo.language === languageC)
    return null;
  const design = Object.prototype.hasOwnProperty.call(chips, projectInfo.chip) ? chips[projectInfo.chip] : null;
  if (design === null)
    return null;
  return `lumo-${design}${projectInfo.previousSet ? '-previous' : ''}`;
}

function readProjectFile(file) {
  try {
    if (fs.statSync(file).size > largestProjectFile)
      return null;
    return fs.readFileSync(file, 'utf8');
  } catch {
    return null;
  }
}

// The project file of a source file: an .mpj in the file's folder or the
// nearest folder above it, going no higher than `topFolder`. Where a folder
// holds several, the one whose file list names the file wins, else the
// first by name.
function findProjectFile(fileName, topFolder) {
  const top = path.resolve(topFolder);
  let folder = path.dirname(path.resolve(fileName));
  for (;;) {
    let names = [];
    try {
      names = fs.readdirSync(folder).filter((name) => path.extname(name).toLowerCase() === '.mpj').sort();
    } catch {
      names = [];
    }
    if (names.length > 0) {
      const base = path.basename(fileName);
      const listing = names.find((name) => {
        const text = readProjectFile(path.join(folder, name)) || '';
        return [...text.matchAll(/<File>([^<]*)<\/File>/g)].some((m) => path.basename(m[1].trim()) === base);
      });
      return path.join(folder, listing || names[0]);
    }
    const relative = path.relative(top, folder);
    if (relative === '' || relative.split(path.sep)[0] === '..' || path.isAbsolute(relative))
      return null;
    folder = path.dirname(folder);
  }
}

// A launch configuration with the adapter's defaults filled in.
function withDefaults(config) {
  return { emulator: 'virtual', stopOnEntry: true, build: true, ...config };
}

module.exports = { isAssemblyFile, readProject, languageOf, readProjectFile, findProjectFile, withDefaults };
