// lumo dap against the virtual emulator, driven by DebugClient, the client
// VS Code's own debug adapters are tested with: launches on an example of
// every emulated class, breakpoints, stepping by lines and instructions,
// continue and pause, registers, variables, watches, memory, disassembly,
// a refused start and an emulator that leaves the cable.
'use strict';

const assert = require('assert');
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
async function launchToEntry(dc, launchArgs) {
    const stopped = dc.waitForEvent('stopped', 15000);
    await Promise.all([dc.configurationSequence(), dc.launch(launchArgs)]);
    const event = await stopped;
    assert.strictEqual(event.body.reason, 'entry');
    return topFrame(dc);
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

        // The start's checks refuse with the window's messages.
        const refusals = [
            { emulator: 'virtual,kind=mtp', message: 'IDE Type Err!' },
            { emulator: 'virtual,board=6', message: '请更换仿真上板KV01或KV03' },
            { emulator: 'virtual,version=0.1.4.0-230315', message: '请升级固件！' },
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

        it('refuses a project that does not open', async () => {
            await dc.initializeRequest();
            await assert.rejects(dc.launchRequest({ project: path.join(os.tmpdir(), 'no-such-project.mpj') }));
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
    });

    describe('stepping', () => {
        // table53: "call lookup" on line 29, "lookup: tab" on 41, "ret" on 42.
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
        it('shows registers with their bits, watches and edits', async () => {
            const copy = copyOf('blink52');
            await launchToEntry(dc, { project: copy.project });
            const scopes = await dc.scopesRequest({ frameId: 1 });
            const registersScope = scopes.body.scopes.find((s) => s.name === 'Registers');
            const registers = await dc.variablesRequest({ variablesReference: registersScope.variablesReference });
            const status = registers.body.variables.find((v) => v.variablesReference > 0);
            assert.ok(status, 'a register with bits');
            assert.match(status.value, /^[0-9A-F]{2}$/);
            const bits = await dc.variablesRequest({ variablesReference: status.variablesReference });
            assert.ok(bits.body.variables.length > 0);
            bits.body.variables.forEach((bit) => assert.match(bit.value, /^[01]$/));

            // A watch on a RAM byte, then an edit of it.
            const watched = await dc.evaluateRequest({ expression: 'count', context: 'watch' });
            assert.match(watched.body.result, /^[0-9A-F]{2}$/);
            const watchScope = scopes.body.scopes.find((s) => s.name === 'Watch');
            const edited = await dc.setVariableRequest({ variablesReference: watchScope.variablesReference, name: 'count', value: '5A' });
            assert.strictEqual(edited.body.value, '5A');
            const watches = await dc.variablesRequest({ variablesReference: watchScope.variablesReference });
            assert.deepStrictEqual(watches.body.variables.map((v) => [v.name, v.value]), [['count', '5A']]);
            const unknown = await dc.evaluateRequest({ expression: 'no_such_name', context: 'watch' });
            assert.strictEqual(unknown.body.result, 'Unknown symbols');

            // The edit is in the host's copy of the RAM; the next stop reads
            // the target's RAM again, which no command writes.
            await resumeAndStop(dc, dc.nextRequest, {}, 'step');
            const after = await dc.evaluateRequest({ expression: 'count', context: 'watch' });
            assert.strictEqual(after.body.result, watched.body.result);
        });

        it('reads and writes memory and disassembles around the PC', async () => {
            const copy = copyOf('blink52');
            const frame = await launchToEntry(dc, { project: copy.project });
            const written = await dc.customRequest('writeMemory', { memoryReference: 'ram', offset: 0x50, data: Buffer.from([0x12, 0x34]).toString('base64') });
            assert.strictEqual(written.body.bytesWritten, 2);
            const read = await dc.customRequest('readMemory', { memoryReference: 'ram', offset: 0x50, count: 2 });
            assert.deepStrictEqual([...Buffer.from(read.body.data, 'base64')], [0x12, 0x34]);
            await assert.rejects(dc.customRequest('writeMemory', { memoryReference: 'rom', data: 'AA==' }));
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
        });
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
