// lumo dap on the virtual emulator, timed from the client's side with the
// test suite's DebugClient: launch (with the build) to the first stopped
// event, and the round trips (request to the stopped event) of `next`,
// `stepIn`, `continue` to a breakpoint two instructions on (timer55's
// inner loop, main.asm line 32) and `pause` of a run. Prints the minimum,
// median and maximum of each.
//   (cd tests/dap && npm ci) && node bench/dap-bench.js [RUNS]
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const { DebugClient } = require(path.resolve(__dirname, '../tests/dap/node_modules/@vscode/debugadapter-testsupport'));

const binFolder = process.env.LUMO_BIN || path.resolve(__dirname, '../build/bin');
const runs = Number(process.argv[2] || 20);

function figures(name, samples) {
    const sorted = [...samples].sort((a, b) => a - b);
    const median = sorted.length % 2 ? sorted[(sorted.length - 1) / 2] : (sorted[sorted.length / 2 - 1] + sorted[sorted.length / 2]) / 2;
    console.log(`${name}: min ${sorted[0].toFixed(1)} ms, median ${median.toFixed(1)} ms, max ${sorted[sorted.length - 1].toFixed(1)} ms (${sorted.length} runs)`);
}

async function main() {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'lumo-dap-bench-'));
    fs.cpSync(path.join(binFolder, 'examples', 'timer55'), path.join(folder, 'timer55'), { recursive: true });
    const project = path.join(folder, 'timer55', 'timer55.mpj');
    const launches = [];
    const nexts = [];
    const stepIns = [];
    const continues = [];
    const pauses = [];
    const source = { path: path.join(folder, 'timer55', 'main.asm') };
    try {
        for (let run = 0; run < runs; ++run) {
            const dc = new DebugClient(path.join(binFolder, 'lumo'), 'dap', 'lumo');
            dc.defaultTimeout = 20000;
            await dc.start();
            const started = process.hrtime.bigint();
            const stopped = dc.waitForEvent('stopped');
            await Promise.all([dc.configurationSequence(), dc.launch({ project, emulator: 'virtual', stopOnEntry: true })]);
            await stopped;
            launches.push(Number(process.hrtime.bigint() - started) / 1e6);
            for (const [request, samples] of [[dc.nextRequest, nexts], [dc.stepInRequest, stepIns]]) {
                for (let step = 0; step < 3; ++step) {
                    const before = process.hrtime.bigint();
                    const stop = dc.waitForEvent('stopped');
                    await request.call(dc, { threadId: 1 });
                    await stop;
                    samples.push(Number(process.hrtime.bigint() - before) / 1e6);
                }
            }
            await dc.setBreakpointsRequest({ source, breakpoints: [{ line: 32 }] });
            for (let round = 0; round < 4; ++round) {
                const before = process.hrtime.bigint();
                const stop = dc.waitForEvent('stopped');
                await dc.continueRequest({ threadId: 1 });
                await stop;
                // The first continue runs from wherever the steps left the target.
                if (round > 0)
                    continues.push(Number(process.hrtime.bigint() - before) / 1e6);
            }
            await dc.setBreakpointsRequest({ source, breakpoints: [] });
            for (let round = 0; round < 3; ++round) {
                await dc.continueRequest({ threadId: 1 });
                await new Promise((resolve) => setTimeout(resolve, 20));
                const before = process.hrtime.bigint();
                const stop = dc.waitForEvent('stopped');
                await dc.pauseRequest({ threadId: 1 });
                await stop;
                pauses.push(Number(process.hrtime.bigint() - before) / 1e6);
            }
            await dc.stop();
        }
    } finally {
        fs.rmSync(folder, { recursive: true, force: true });
    }
    figures('launch to the first stopped event', launches);
    figures('next to its stopped event', nexts);
    figures('stepIn to its stopped event', stepIns);
    figures('continue to the next breakpoint\'s stopped event', continues);
    figures('pause of a run to its stopped event', pauses);
}

main().catch((error) => {
    console.error(error);
    process.exit(1);
});
