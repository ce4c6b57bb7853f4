// lumo dap against the virtual emulator, driven by DebugClient, the client
// VS Code's own debug adapters are tested with: launches on an example of
// every emulated class, breakpoints, stepping by lines and instructions,
// continue and pause, frames named by their labels, registers, variables,
// watches and evaluated names (all read-only), memory, disassembly, lines
// counted from 0, a refused start, an emulator that leaves the cable, and
// messages framed wrongly on the adapter's input.
'use strict';

const assert = require('assert');
const { spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { DebugClient } = require('@vscode/debugadapter-testsupport');

const binFolder = process.env.LUMO_BIN || path.resolve(__dirname, '../../../build/bin');
const lumo = path.join(binFolder, 'lumo');

// A fresh copy of an example: the build writes beside the sources.
function example(name) {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'lumo-dap-'));
    fs.cpSync(path.join(binFolder, 'examples', name), path.join(folder, name), { recursive: true });
    return {
        project: path.join(folder, name, name + '.mpj'),
        source: path.join(folder, name, 'main.asm'),
        remove: () => fs.rmSync(folder, { recursive: true, force: true }),
    };
}

async function topFrame(dc) {
    const trace = await dc.stackTraceRequest({ threadId: 1 });
    return trace.body.stackFrames[0];
}

// Launches and waits for the stop on entry; the frame it stopped in.
// `initializeArgs`, when given, are the client's own: the launch then skips
// DebugClient's initialize with its defaults.
async function launchToEntry(dc, launchArgs, initializeArgs) {
    const stopped = dc.waitForEvent('stopped', 15000);
    if (initializeArgs) {
        await dc.initializeRequest(initializeArgs);
        const configured = dc.waitForEvent('initialized').then(() => dc.configurationDoneRequest());
        await Promise.all([configured, dc.launchRequest(launchArgs)]);
    } else {
        await Promise.all([dc.configurationSequence(), dc.launch(launchArgs)]);
    }
    const event = await stopped;
    assert.strictEqual(event.body.reason, 'entry');
    return topFrame(dc);
}

// The RAM byte at an address, as the adapter reads it, in the Watch
// pane's two hexadecimal digits.
async function ramByte(dc, address) {
    const read = await dc.customRequest('readMemory', { memoryReference: 'ram', offset: address, count: 1 });
    return Buffer.from(read.body.data, 'base64')[0].toString(16).toUpperCase().padStart(2, '0');
}

// Every way a value is shown read-only.
function assertReadOnly(variable) {
    assert.deepStrictEqual(variable.presentationHint, { attributes: ['readOnly'] }, `${variable.name} is read-only`);
}

// A request that lets the target go, then its stop.
async function resumeAndStop(dc, request, args, reason) {
    const stopped = dc.waitForEvent('stopped', 15000);
    await request.call(dc, Object.assign({ threadId: 1 }, args || {}));
    const event = await stopped;
    assert.strictEqual(event.body.reason, reason);
    return topFrame(dc);
}

describe('lumo dap', function () {
    this.timeout(30000);
    let dc;
    let copies = [];

    function copyOf(name) {
        const copy = example(name);
        copies.push(copy);
        return copy;
    }

    beforeEach(async () => {
        dc = new DebugClient(lumo, 'dap', 'lumo');
        dc.defaultTimeout = 15000;
        await dc.start();
    });

    afterEach(async () => {
        await dc.stop();
        copies.forEach((copy) => copy.remove());
        copies = [];
    });

    describe('launch', () => {
        // One example of each emulated class, the line one step after the reset.
        const entries = [
            { name: 'blink41', line: null },
            { name: 'blink52', line: 36 },
            { name: 'table53', line: 27 },
            { name: 'timer55', line: null },
        ];
        for (const entry of entries) {
            it(`stops on entry in ${entry.name}`, async () => {
                const copy = copyOf(entry.name);
                const frame = await launchToEntry(dc, { project: copy.project, emulator: 'virtual', stopOnEntry: true });
                assert.strictEqual(frame.source.path, copy.source);
                assert.ok(frame.line > 0);
                if (entry.line !== null)
                    assert.strictEqual(frame.line, entry.line);
                assert.match(frame.instructionPointerReference, /^0x[0-9A-F]{4}$/);
            });
        }

        it('shows the build in the output', async () => {
            const copy = copyOf('blink52');
            const output = dc.assertOutput('stdout', 'Compile ...');
            await launchToEntry(dc, { project: copy.project });
            await output;
        });

        // The start's checks refuse with the window's messages; a command
        // the emulator failed is explained under the message.
        const refusals = [
            { emulator: 'virtual,kind=mtp', message: 'IDE Type Err!' },
            { emulator: 'virtual,board=6', message: '请更换仿真上板KV01或KV03' },
            { emulator: 'virtual,version=0.1.4.0-230315', message: '请升级固件！' },
            { emulator: 'virtual,fault=stuck', message: 'Failed download ICE!\nread program (02): read-back differs' },
        ];
        for (const refusal of refusals) {
            it(`refuses a start on ${refusal.emulator}`, async () => {
                const copy = copyOf('blink52');
                await dc.initializeRequest();
                await assert.rejects(dc.launchRequest({ project: copy.project, emulator: refusal.emulator }), (error) => {
                    assert.strictEqual(error.message, refusal.message);
                    return true;
                });
            });
        }

        it("ends the launch of a project that does not build with the build's messages", async () => {
            const copy = copyOf('blink52');
            fs.appendFileSync(copy.source, '            no_such_mnemonic\n');
            await dc.initializeRequest();
            const output = [];
            dc.on('output', (event) => output.push(event.body.output));
            await assert.rejects(dc.launchRequest({ project: copy.project }), (error) => {
                assert.match(error.message, /^Fail To Compile,Totally 1 Errors!\n.*main\.asm\(53\): /);
                return true;
            });
            assert.match(output.join(''), /main\.asm\(53\): /);
        });

        // The window's message, then the file and why, as lumo debug shows them.
        const unopenable = [
            { what: 'a missing file', reason: 'the file does not exist', make: () => {} },
            { what: 'a folder', reason: 'it is a folder', make: (project) => fs.mkdirSync(project) },
            {
                what: 'a file that is not XML',
                reason: 'the file is not a well-formed XML document',
                make: (project) => fs.writeFileSync(project, 'not a project\n'),
            },
        ];
        for (const { what, reason, make } of unopenable) {
            it(`refuses a project that does not open: ${what}`, async () => {
                const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'lumo-dap-'));
                copies.push({ remove: () => fs.rmSync(folder, { recursive: true, force: true }) });
                const project = path.join(folder, 'project.mpj');
                make(project);
                await dc.initializeRequest();
                const output = [];
                dc.on('output', (event) => output.push([event.body.category, event.body.output]));
                const expected = `Failed to open project file\n${project}: ${reason}`;
                await assert.rejects(dc.launchRequest({ project }), (error) => {
                    assert.strictEqual(error.message, expected);
                    return true;
                });
                assert.deepStrictEqual(output, expected.split('\n').map((line) => ['console', line + '\n']));
            });
        }

        it('announces neither variable nor memory writes', async () => {
            const initialized = await dc.initializeRequest();
            assert.strictEqual(initialized.body.supportsSetVariable, undefined);
            assert.strictEqual(initialized.body.supportsWriteMemoryRequest, undefined);
            assert.strictEqual(initialized.body.supportsReadMemoryRequest, true);
        });
    });

    describe('breakpoints', () => {
        it('runs to a breakpoint set before the start', async () => {
            const copy = copyOf('blink52');
            await dc.hitBreakpoint({ project: copy.project, stopOnEntry: false }, { path: copy.source, line: 42 });
        });

        it('reports lines without code and answers by address', async () => {
            const copy = copyOf('blink52');
            await launchToEntry(dc, { project: copy.project });
            const set = await dc.setBreakpointsRequest({
                source: { path: copy.source },
                breakpoints: [{ line: 42 }, { line: 3 }],
            });
            assert.deepStrictEqual(set.body.breakpoints.map((b) => b.verified), [true, false]);
            assert.strictEqual(set.body.breakpoints[1].message, 'no code is placed at this line');
            // The instruction breakpoint on the address of line 42's code.
            const address = set.body.breakpoints[0].instructionReference;
            await dc.setBreakpointsRequest({ source: { path: copy.source }, breakpoints: [] });
            const byAddress = await dc.setInstructionBreakpointsRequest
                ? await dc.setInstructionBreakpointsRequest({ breakpoints: [{ instructionReference: address }] })
                : await dc.customRequest('setInstructionBreakpoints', { breakpoints: [{ instructionReference: address }] });
            assert.strictEqual(byAddress.body.breakpoints[0].verified, true);
            const frame = await resumeAndStop(dc, dc.continueRequest, {}, 'instruction breakpoint');
            assert.strictEqual(frame.line, 42);
            assert.strictEqual(frame.instructionPointerReference, address);
        });

        // The same file on disk by another path is the program's file; any
        // other file has no breakpoints.
        const spellings = [
            { what: 'a symbolic link to it', path: (source) => {
                const link = path.join(path.dirname(source), 'link.asm');
                fs.symlinkSync(source, link);
                return link;
            } },
            { what: 'a path with "./"', path: (source) => `${path.dirname(source)}/./${path.basename(source)}` },
            { what: 'a path with ".."', path: (source) => `${path.dirname(source)}/../${path.basename(path.dirname(source))}/${path.basename(source)}` },
        ];
        for (const spelling of spellings) {
            it(`stops at a breakpoint set through ${spelling.what}`, async () => {
                const copy = copyOf('blink52');
                await launchToEntry(dc, { project: copy.project });
                const other = spelling.path(copy.source);
                const set = await dc.setBreakpointsRequest({ source: { path: other }, breakpoints: [{ line: 42 }, { line: 3 }] });
                assert.deepStrictEqual(set.body.breakpoints.map((b) => [b.verified, b.source.path]), [[true, other], [false, other]]);
                const frame = await resumeAndStop(dc, dc.continueRequest, {}, 'breakpoint');
                assert.deepStrictEqual([frame.source.path, frame.line], [copy.source, 42]);
            });
        }

        const strangers = [
            { what: 'a copy of a program file', path: (source) => {
                const copy = path.join(path.dirname(path.dirname(source)), 'copy.asm');
                fs.copyFileSync(source, copy);
                return copy;
            } },
            { what: 'a file that does not exist', path: (source) => path.join(path.dirname(source), 'absent.asm') },
        ];
        for (const stranger of strangers) {
            it(`refuses the breakpoints of ${stranger.what}`, async () => {
                const copy = copyOf('blink52');
                await launchToEntry(dc, { project: copy.project });
                const set = await dc.setBreakpointsRequest({
                    source: { path: stranger.path(copy.source) },
                    breakpoints: [{ line: 42 }, { line: 3 }],
                });
                assert.deepStrictEqual(
                    set.body.breakpoints.map((b) => [b.verified, b.message]),
                    [[false, 'this file is not part of the program'], [false, 'this file is not part of the program']]);
            });
        }

        it('takes two breakpoints on a chip with two breakpoint registers', async () => {
            const copy = copyOf('timer55');
            await launchToEntry(dc, { project: copy.project });
            const disassembly = await dc.disassembleRequest({ memoryReference: '0x0000', instructionCount: 64 });
            const lines = [...new Set(disassembly.body.instructions.filter((i) => i.line).map((i) => i.line))].slice(0, 3);
            assert.strictEqual(lines.length, 3);
            const set = await dc.setBreakpointsRequest({
                source: { path: copy.source },
                breakpoints: lines.map((line) => ({ line })),
            });
            assert.deepStrictEqual(set.body.breakpoints.map((b) => b.verified), [true, true, false]);
            assert.strictEqual(set.body.breakpoints[2].message, '断点数量超出2个');
        });

        // Breakpoints set before keep their registers: one asked for later,
        // of either kind, is refused until one of them goes.
        it('keeps the breakpoints set before when the chip has no room for one more', async () => {
            const copy = copyOf('timer55');
            await launchToEntry(dc, { project: copy.project });
            const disassembly = await dc.disassembleRequest({ memoryReference: '0x0000', instructionCount: 64 });
            const placed = disassembly.body.instructions.filter((i) => i.line);
            const lines = [...new Set(placed.map((i) => i.line))].slice(0, 3);
            const third = placed.find((i) => i.line === lines[2]).address;
            const instruction = (reference) => dc.customRequest('setInstructionBreakpoints', { breakpoints: [{ instructionReference: reference }] });

            const set = await dc.setBreakpointsRequest({ source: { path: copy.source }, breakpoints: lines.slice(0, 2).map((line) => ({ line })) });
            assert.deepStrictEqual(set.body.breakpoints.map((b) => b.verified), [true, true]);
            const refused = await instruction(third);
            assert.deepStrictEqual([refused.body.breakpoints[0].verified, refused.body.breakpoints[0].message], [false, '断点数量超出2个']);
            const again = await dc.setBreakpointsRequest({ source: { path: copy.source }, breakpoints: lines.slice(0, 2).map((line) => ({ line })) });
            assert.deepStrictEqual(again.body.breakpoints.map((b) => b.verified), [true, true]);

            await dc.setBreakpointsRequest({ source: { path: copy.source }, breakpoints: [{ line: lines[0] }] });
            const taken = await instruction(third);
            assert.deepStrictEqual([taken.body.breakpoints[0].verified, taken.body.breakpoints[0].instructionReference], [true, third]);
            const full = await dc.setBreakpointsRequest({ source: { path: copy.source }, breakpoints: lines.slice(0, 2).map((line) => ({ line })) });
            assert.deepStrictEqual(full.body.breakpoints.map((b) => [b.verified, b.message]), [[true, undefined], [false, '断点数量超出2个']]);
        });
    });

    describe('stepping', () => {
        // table53: "call lookup" on line 29, "lookup: tab" on 41, its table of
        // retl words from 42.
        it('steps in, out and over by lines', async () => {
            const copy = copyOf('table53');
            await launchToEntry(dc, { project: copy.project });
            const moves = [
                [dc.stepInRequest, 28],
                [dc.stepInRequest, 29],
                [dc.stepInRequest, 41],
                [dc.stepOutRequest, 30],
            ];
            for (const [request, line] of moves) {
                const frame = await resumeAndStop(dc, request, {}, 'step');
                assert.strictEqual(frame.line, line, `${request.name} to ${line}`);
            }
            // Round the loop to the call again, and over it.
            await dc.setBreakpointsRequest({ source: { path: copy.source }, breakpoints: [{ line: 29 }] });
            assert.strictEqual((await resumeAndStop(dc, dc.continueRequest, {}, 'breakpoint')).line, 29);
            assert.strictEqual((await resumeAndStop(dc, dc.nextRequest, {}, 'step')).line, 30);
        });

        // The Stopwatch scope counts from the target's reset: Restart (the
        // Debug menu's Reset) sets it back to 0, as in the window and lumo debug.
        it('restarts the target and its stopwatch', async () => {
            const copy = copyOf('table53');
            const entry = await launchToEntry(dc, { project: copy.project });
            const stopwatch = async () => {
                const scopes = await dc.scopesRequest({ frameId: 1 });
                const scope = scopes.body.scopes.find((s) => s.name === 'Stopwatch');
                assert.ok(scope, 'a Stopwatch scope on the virtual emulator');
                const variables = await dc.variablesRequest({ variablesReference: scope.variablesReference });
                return Object.fromEntries(variables.body.variables.map((v) => [v.name, Number(v.value)]));
            };
            await resumeAndStop(dc, dc.stepInRequest, {}, 'step');
            await resumeAndStop(dc, dc.stepInRequest, {}, 'step');
            const stepped = await stopwatch();
            assert.strictEqual(stepped.instructions, 2);
            assert.ok(stepped.cycles >= 2, JSON.stringify(stepped));
            const frame = await resumeAndStop(dc, (args) => dc.customRequest('restart', args), {}, 'entry');
            assert.strictEqual(frame.line, entry.line);
            assert.deepStrictEqual(await stopwatch(), { instructions: 0, cycles: 0 });
        });

        // A frame is named by the nearest code label at or below it ("@@"
        // labels have no name), else by its address.
        const namings = [
            {
                name: 'table53',
                entry: 'main',
                moves: [
                    ['stepInRequest', 'main + 1'],
                    ['stepInRequest', 'main + 2'],
                    ['stepInRequest', 'lookup'],
                    ['nextRequest', 'table'],
                ],
            },
            {
                name: 'blink52',
                // Code in front of the first label.
                source: [
                    '            include LU5201.ash',
                    '            org     0',
                    '            nop',
                    '            nop',
                    '            jmp     later',
                    '            org     0x10',
                    'later:      jmp     later',
                    '',
                ].join('\n'),
                entry: '0x0001',
                moves: [
                    ['stepInRequest', '0x0002'],
                    ['stepInRequest', 'later'],
                ],
            },
            {
                name: 'counterc',
                entry: 'main',
                moves: [
                    ['stepInRequest', 'main + 1'],
                    ['stepInRequest', 'step'],
                ],
            },
        ];
        for (const naming of namings) {
            it(`names frames by their label and offset in ${naming.name}${naming.source ? ' (code before any label)' : ''}`, async () => {
                const copy = copyOf(naming.name);
                if (naming.source)
                    fs.writeFileSync(copy.source, naming.source);
                const entry = await launchToEntry(dc, { project: copy.project });
                assert.strictEqual(entry.name, naming.entry);
                for (const [request, name] of naming.moves)
                    assert.strictEqual((await resumeAndStop(dc, dc[request], {}, 'step')).name, name, `${request} to ${name}`);
            });
        }

        it('steps by instructions', async () => {
            const copy = copyOf('table53');
            const entry = await launchToEntry(dc, { project: copy.project });
            const frame = await resumeAndStop(dc, dc.nextRequest, { granularity: 'instruction' }, 'step');
            assert.strictEqual(parseInt(frame.instructionPointerReference, 16), parseInt(entry.instructionPointerReference, 16) + 1);
        });

        it('continues and pauses', async () => {
            const copy = copyOf('blink52');
            await launchToEntry(dc, { project: copy.project });
            const response = await dc.continueRequest({ threadId: 1 });
            assert.strictEqual(response.body.allThreadsContinued, true);
            // While it runs, a step is refused with the menu's reason.
            await assert.rejects(dc.nextRequest({ threadId: 1 }), /Break first/);
            const frame = await resumeAndStop(dc, dc.pauseRequest, {}, 'pause');
            assert.ok(frame.line > 0);
        });
    });

    // The C example, built by Lumo's C toolchain: by its C lines across
    // main.c and util.c, and its variables with the values it computed.
    describe('a C program', () => {
        it('starts on main, steps by C lines, stops at a C breakpoint and shows its variables', async () => {
            const copy = copyOf('counterc');
            const main = path.join(path.dirname(copy.project), 'main.c');
            const util = path.join(path.dirname(copy.project), 'util.c');
            const entry = await launchToEntry(dc, { project: copy.project, emulator: 'virtual', stopOnEntry: true });
            assert.strictEqual(entry.source.path, main);
            assert.strictEqual(entry.line, 14);
            assert.strictEqual((await resumeAndStop(dc, dc.stepInRequest, {}, 'step')).line, 15);
            const inside = await resumeAndStop(dc, dc.stepInRequest, {}, 'step');
            assert.deepStrictEqual([inside.source.path, inside.line], [util, 5]);
            const back = await resumeAndStop(dc, dc.stepOutRequest, {}, 'step');
            assert.deepStrictEqual([back.source.path, back.line], [main, 15]);

            const set = await dc.setBreakpointsRequest({ source: { path: main }, breakpoints: [{ line: 19 }] });
            assert.strictEqual(set.body.breakpoints[0].verified, true);
            const stop = await resumeAndStop(dc, dc.continueRequest, {}, 'breakpoint');
            assert.deepStrictEqual([stop.source.path, stop.line], [main, 19]);
            // Eight rounds: ticks 36, total 100 + 120.
            const ticks = await dc.evaluateRequest({ expression: 'ticks', context: 'watch' });
            assert.strictEqual(ticks.body.result, '24');
            const total = await dc.evaluateRequest({ expression: 'total', context: 'watch' });
            assert.strictEqual(total.body.result, '00DC');
        });
    });

    describe('values', () => {
        it('shows registers with their bits and watches, all read-only', async () => {
            const copy = copyOf('blink52');
            await launchToEntry(dc, { project: copy.project });
            const scopes = await dc.scopesRequest({ frameId: 1 });
            const registersScope = scopes.body.scopes.find((s) => s.name === 'Registers');
            const registers = await dc.variablesRequest({ variablesReference: registersScope.variablesReference });
            registers.body.variables.forEach(assertReadOnly);
            const status = registers.body.variables.find((v) => v.variablesReference > 0);
            assert.ok(status, 'a register with bits');
            assert.match(status.value, /^[0-9A-F]{2}$/);
            const bits = await dc.variablesRequest({ variablesReference: status.variablesReference });
            assert.ok(bits.body.variables.length > 0);
            bits.body.variables.forEach((bit) => assert.match(bit.value, /^[01]$/));
            bits.body.variables.forEach(assertReadOnly);

            // A watch on a RAM byte.
            const watched = await dc.evaluateRequest({ expression: 'count', context: 'watch' });
            assert.match(watched.body.result, /^[0-9A-F]{2}$/);
            assertReadOnly(Object.assign({ name: 'count' }, watched.body));
            const watchScope = scopes.body.scopes.find((s) => s.name === 'Watch');
            const watches = await dc.variablesRequest({ variablesReference: watchScope.variablesReference });
            assert.deepStrictEqual(watches.body.variables.map((v) => [v.name, v.value]), [['count', watched.body.result]]);
            watches.body.variables.forEach(assertReadOnly);
        });

        it('shows the C variables read-only', async () => {
            const copy = copyOf('counterc');
            await launchToEntry(dc, { project: copy.project });
            const scopes = await dc.scopesRequest({ frameId: 1 });
            const variablesScope = scopes.body.scopes.find((s) => s.name === 'Variables');
            const variables = await dc.variablesRequest({ variablesReference: variablesScope.variablesReference });
            assert.ok(variables.body.variables.some((v) => v.name === 'ticks'));
            variables.body.variables.forEach(assertReadOnly);
        });

        // The target's RAM cannot be written through the emulator link: a
        // client that writes anyway learns why, and first whether what it
        // typed is a number at all.
        const readOnly = (name) => `${name} cannot be set: the target's RAM cannot be written through the emulator link; the values show what the target holds at each stop`;
        const writes = [
            { scope: 'Registers', value: '0x11', message: readOnly },
            { scope: 'Watch', value: '17', message: readOnly },
            { scope: 'Watch', value: '0b10001', message: readOnly },
            { scope: 'Watch', value: '0X11', message: readOnly },
            { scope: 'Watch', value: '5A', message: '"5A" is not a number: write it as 17, 0x11 or 0b10001' },
            { scope: 'Watch', value: '0b102', message: '"0b102" is not a number: write it as 17, 0x11 or 0b10001' },
            { scope: 'Registers', value: '-1', message: '"-1" is not a number: write it as 17, 0x11 or 0b10001' },
            { scope: 'Registers', value: '', message: '"" is not a number: write it as 17, 0x11 or 0b10001' },
        ];
        for (const write of writes) {
            it(`refuses to set a value in ${write.scope} to "${write.value}"`, async () => {
                const copy = copyOf('blink52');
                await launchToEntry(dc, { project: copy.project });
                const before = await ramByte(dc, 0x40);
                const watched = await dc.evaluateRequest({ expression: 'count', context: 'watch' });
                const scopes = await dc.scopesRequest({ frameId: 1 });
                const scope = scopes.body.scopes.find((s) => s.name === write.scope);
                const listed = await dc.variablesRequest({ variablesReference: scope.variablesReference });
                const name = listed.body.variables[0].name;
                await assert.rejects(dc.setVariableRequest({ variablesReference: scope.variablesReference, name, value: write.value }), (error) => {
                    assert.strictEqual(error.message, typeof write.message === 'function' ? write.message(name) : write.message);
                    return true;
                });
                assert.strictEqual(await ramByte(dc, 0x40), before);
                assert.strictEqual((await dc.evaluateRequest({ expression: 'count' })).body.result, watched.body.result);
            });
        }

        const memoryWrites = [
            { memoryReference: 'ram', message: "the target's RAM cannot be written through the emulator link; the values show what the target holds at each stop" },
            { memoryReference: 'rom', message: 'program memory is written by the download at the start' },
        ];
        for (const write of memoryWrites) {
            it(`refuses to write ${write.memoryReference} memory`, async () => {
                const copy = copyOf('blink52');
                await launchToEntry(dc, { project: copy.project });
                const before = await dc.customRequest('readMemory', { memoryReference: write.memoryReference, offset: 0x40, count: 2 });
                await assert.rejects(
                    dc.customRequest('writeMemory', { memoryReference: write.memoryReference, offset: 0x40, data: Buffer.from([0x12, 0x34]).toString('base64') }),
                    (error) => {
                        assert.strictEqual(error.message, write.message);
                        return true;
                    });
                const after = await dc.customRequest('readMemory', { memoryReference: write.memoryReference, offset: 0x40, count: 2 });
                assert.strictEqual(after.body.data, before.body.data);
            });
        }

        // A label or a C function gives its code address, a constant its
        // value; RAM bytes and bits read as the Watch pane reads them (`ram`:
        // the byte's address, `bit`: the bit's number); a name the program
        // does not have is refused.
        const evaluations = [
            {
                name: 'blink52',
                rows: [
                    { expression: 'start', result: '0x0010', type: 'code address' },
                    { expression: 'loop', result: '0x0014', type: 'code address' },
                    { expression: 'DELAY', result: '32 (0x20)', type: 'constant' },
                    { expression: 'COUNT_KEYS', result: '1 (0x1)', type: 'constant' },
                    { expression: 'TIMES', result: '32 (0x20)', type: 'constant' },
                    { expression: 'count', ram: 0x21, type: 'RAM byte' },
                    { expression: 'FLAGS', ram: 0x20, type: 'RAM byte' },
                    { expression: 'READY', ram: 0x20, bit: 0, type: 'RAM bit' },
                    { expression: 'P6', ram: 0x06, type: 'register' },
                    { expression: 'NAME', error: 'NAME stands for a text and has no value' },
                    { expression: 'no_such_name', error: 'no_such_name is not a name of the program or a register of the chip' },
                ],
            },
            {
                name: 'blink41',
                rows: [
                    { expression: 'start', result: '0x0010', type: 'code address' },
                    { expression: 'banner', result: '0x001F', type: 'code address' },
                    { expression: 'DELAY', result: '50 (0x32)', type: 'constant' },
                    { expression: 'count', ram: 0x00, type: 'RAM byte' },
                    { expression: 'presses', ram: 0x01, type: 'RAM byte' },
                    { expression: 'no_such_name', error: 'no_such_name is not a name of the program or a register of the chip' },
                ],
            },
            {
                name: 'counterc',
                rows: [
                    { expression: 'main', result: '0x0002', type: 'code address' },
                    { expression: 'total', result: '0064', type: 'C variable' },
                    { expression: 'no_such_name', error: 'no_such_name is not a variable or a function of the program' },
                ],
            },
        ];
        for (const { name, rows } of evaluations) {
            it(`evaluates the names of ${name}`, async () => {
                const copy = copyOf(name);
                await launchToEntry(dc, { project: copy.project });
                for (const row of rows) {
                    const evaluation = dc.evaluateRequest({ expression: row.expression, context: 'hover' });
                    if (row.error) {
                        await assert.rejects(evaluation, (error) => {
                            assert.strictEqual(error.message, row.error);
                            return true;
                        });
                        continue;
                    }
                    const { body } = await evaluation;
                    let expected = row.result;
                    if (row.ram !== undefined) {
                        const byte = await ramByte(dc, row.ram);
                        expected = row.bit === undefined ? byte : String((parseInt(byte, 16) >> row.bit) & 1);
                    }
                    assert.deepStrictEqual([body.result, body.type], [expected, row.type], row.expression);
                }
            });
        }

        it('reads memory and disassembles around the PC', async () => {
            const copy = copyOf('blink52');
            const frame = await launchToEntry(dc, { project: copy.project });
            const read = await dc.customRequest('readMemory', { memoryReference: 'ram', offset: 0x50, count: 2 });
            assert.strictEqual(Buffer.from(read.body.data, 'base64').length, 2);
            // Program memory: "jmp start" at address 0.
            const rom = await dc.customRequest('readMemory', { memoryReference: 'rom', count: 2 });
            assert.strictEqual(Buffer.from(rom.body.data, 'base64').length, 2);

            const around = await dc.disassembleRequest({ memoryReference: frame.instructionPointerReference, instructionOffset: -2, instructionCount: 5 });
            const instructions = around.body.instructions;
            assert.strictEqual(instructions.length, 5);
            assert.strictEqual(instructions[2].address, frame.instructionPointerReference);
            assert.strictEqual(instructions[2].line, frame.line);
            assert.strictEqual(instructions[2].location.path, copy.source);
            assert.match(instructions[2].instruction, /^mov a,@0xFE$/i);
            assert.strictEqual(instructions[2].symbol, 'start');
        });
    });

    // A client may count lines and columns from 0: every line and column
    // going in or out counts as the client does. table53: "main: clr
    // PATTERN" on line 27, "call lookup" on line 29.
    describe('lines and columns counted from 0 or 1', () => {
        const countings = [
            { linesStartAt1: true, columnsStartAt1: true },
            { linesStartAt1: false, columnsStartAt1: false },
            { linesStartAt1: false, columnsStartAt1: true },
            { linesStartAt1: true, columnsStartAt1: false },
        ];
        for (const counting of countings) {
            it(`counts lines from ${counting.linesStartAt1 ? 1 : 0} and columns from ${counting.columnsStartAt1 ? 1 : 0}`, async () => {
                const line = (n) => n - (counting.linesStartAt1 ? 0 : 1);
                const column = (n) => n - (counting.columnsStartAt1 ? 0 : 1);
                const copy = copyOf('table53');
                const entry = await launchToEntry(dc, { project: copy.project },
                    Object.assign({ adapterID: 'lumo', pathFormat: 'path' }, counting));
                assert.deepStrictEqual([entry.line, entry.column], [line(27), column(1)]);

                const set = await dc.setBreakpointsRequest({
                    source: { path: copy.source },
                    breakpoints: [{ line: line(29) }, { line: line(3) }],
                });
                assert.deepStrictEqual(set.body.breakpoints.map((b) => [b.line, b.verified]), [[line(29), true], [line(3), false]]);
                const stop = await resumeAndStop(dc, dc.continueRequest, {}, 'breakpoint');
                assert.deepStrictEqual([stop.line, stop.column], [line(29), column(1)]);

                const at = await dc.disassembleRequest({ memoryReference: stop.instructionPointerReference, instructionCount: 1 });
                assert.strictEqual(at.body.instructions[0].line, line(29));
            });
        }
    });

    describe('the end of a session', () => {
        it('ends when the emulator leaves the cable', async () => {
            const copy = copyOf('blink52');
            // The virtual emulator unplugs itself at the first answer after
            // the start's exchanges.
            await launchToEntry(dc, { project: copy.project, emulator: 'virtual,fault=unplug,after=410' });
            const terminated = dc.waitForEvent('terminated', 15000);
            const message = dc.assertOutput('console', 'ICE usb link disconnected!!!');
            await dc.continueRequest({ threadId: 1 });
            await Promise.all([terminated, message]);
        });

        it('terminates on request', async () => {
            const copy = copyOf('blink52');
            await launchToEntry(dc, { project: copy.project });
            const terminated = dc.waitForEvent('terminated');
            await dc.terminateRequest();
            await terminated;
        });
    });
});

// The adapter's input written byte by byte: a message framed wrongly is
// reported on the client's console, and the messages after it are read.
describe('lumo dap framing', function () {
    this.timeout(30000);

    function framed(message) {
        const body = Buffer.from(JSON.stringify(message));
        return Buffer.concat([Buffer.from(`Content-Length: ${body.length}\r\n\r\n`), body]);
    }

    // The messages on the adapter's output, as they arrive.
    class Adapter {
        constructor() {
            this.process = spawn(lumo, ['dap'], { stdio: ['pipe', 'pipe', 'inherit'] });
            this.messages = [];
            this.waiters = [];
            this.pending = Buffer.alloc(0);
            this.exit = new Promise((resolve) => this.process.on('exit', (code) => resolve(code)));
            this.exit.then(() => this.waiters.forEach(({ reject }) => reject(new Error('the adapter ended'))));
            this.process.stdout.on('data', (chunk) => this.read(chunk));
        }

        read(chunk) {
            this.pending = Buffer.concat([this.pending, chunk]);
            for (;;) {
                const end = this.pending.indexOf('\r\n\r\n');
                if (end < 0)
                    return;
                const length = Number(/Content-Length: (\d+)/.exec(this.pending.subarray(0, end).toString())[1]);
                if (this.pending.length < end + 4 + length)
                    return;
                this.messages.push(JSON.parse(this.pending.subarray(end + 4, end + 4 + length).toString()));
                this.pending = this.pending.subarray(end + 4 + length);
                this.waiters = this.waiters.filter((waiter) => !waiter.check());
            }
        }

        // The first message that matches, when it has come.
        message(matches) {
            return new Promise((resolve, reject) => {
                const check = () => {
                    const found = this.messages.find(matches);
                    if (found)
                        resolve(found);
                    return Boolean(found);
                };
                if (!check())
                    this.waiters.push({ check, reject });
            });
        }

        write(bytes) {
            this.process.stdin.write(bytes);
        }
    }

    const initialize = { seq: 1, type: 'request', command: 'initialize', arguments: { adapterID: 'lumo' } };
    const disconnect = { seq: 2, type: 'request', command: 'disconnect', arguments: {} };
    const faults = [
        { what: 'a header without Content-Length', bytes: 'Content-Type: application/json\r\n\r\n{"seq":9}',
          report: 'a message header without Content-Length: the message is skipped' },
        { what: 'a length that is not a number', bytes: 'Content-Length: ten\r\n\r\n{}',
          report: 'a message header with the Content-Length "ten", which is not a length from 0 to 16 MiB: the message is skipped' },
        { what: 'a negative length', bytes: 'Content-Length: -2\r\n\r\n{}',
          report: 'a message header with the Content-Length "-2", which is not a length from 0 to 16 MiB: the message is skipped' },
        { what: 'a length beyond 16 MiB', bytes: 'Content-Length: 16777217\r\n\r\n{}',
          report: 'a message header with the Content-Length "16777217", which is not a length from 0 to 16 MiB: the message is skipped' },
        { what: 'an endless header line', bytes: 'X'.repeat(5000) + '\r\n\r\n',
          report: 'a message header line longer than 4096 bytes: the message is skipped' },
        { what: 'a body that is not JSON', bytes: 'Content-Length: 5\r\n\r\nhello',
          report: 'a message that is not a JSON object: it is skipped' },
    ];
    for (const fault of faults) {
        it(`reports ${fault.what} and reads on`, async () => {
            const adapter = new Adapter();
            adapter.write(Buffer.concat([Buffer.from(fault.bytes), framed(initialize)]));
            const report = await adapter.message((m) => m.type === 'event' && m.event === 'output');
            assert.deepStrictEqual([report.body.category, report.body.output], ['stderr', `lumo dap: ${fault.report}\n`]);
            const response = await adapter.message((m) => m.type === 'response' && m.command === 'initialize');
            assert.strictEqual(response.success, true);
            // Reported before the answer to the request that followed it.
            assert.ok(adapter.messages.indexOf(report) < adapter.messages.indexOf(response));
            adapter.write(framed(disconnect));
            await adapter.message((m) => m.type === 'response' && m.command === 'disconnect');
            adapter.process.stdin.end();
            assert.strictEqual(await adapter.exit, 0);
        });
    }
});
