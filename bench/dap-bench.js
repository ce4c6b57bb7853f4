// lumo dap on the virtual emulator, timed from the client's side with the
// test suite's DebugClient: launch (with the build) to the first stopped
// event, and the round trips of `next` and `stepIn` (request to the
// stopped event). The debugger's own waits are in them: an assembly Step
// Over polls the emulator every 200 ms, a Step lets the target settle for
// 20 ms. Prints the minimum, median and maximum of each.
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
            await dc.stop();
        }
    } finally {
        fs.rmSync(folder, { recursive: true, force: true });
    }
    figures('launch to the first stopped event', launches);
    figures('next to its stopped event', nexts);
    figures('stepIn to its stopped event', stepIns);
}

main().catch((error) => {
    console.error(error);
    process.exit(1);
});
