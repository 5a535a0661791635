// Soak run: the engine against itself for many games on the same two processes, first over UCI
// (one side pondering), then over CECP (the XBoard protocol), refereed by chessops with real clocks.
//
//   node soak.mjs ENGINE [--uci-games 200] [--cecp-games 50] [--base-ms 1000] [--inc-ms 10]
//                 [--threads 2] [--hash 32] [--margin-ms 10] [--seed 9] [--pgn FILE]
//
// (run it from a folder where `npm ci` has installed package-lock.json, e.g. a copy of this one).
// Each protocol keeps its two engine processes for all its games ("ucinewgame" or "new" between
// games): under UCI both have Threads and Hash set and the first ponders ("go ponder", then
// "ponderhit" or "stop"); under CECP both get "memory" and "cores", and the first "hard". A game
// fails on a crash or hang, an illegal move, a protocol fault (a move nobody asked for, a false
// result claim, an "Illegal move" reply) or a time loss (clock below -margin); after a failure the
// run goes on while both processes still answer. The resident memory (VmRSS) of each process is
// read after game 10 (or half the games, when fewer than 20) and after the last game; it may grow by
// at most 5%. Prints one line per game and a summary; exit status 0 only when everything held.

import fs from 'node:fs';
import { CecpEngine, commandLine, openingLines, playGame, quitEngine, startEngine, UciEngine } from './referee.mjs';

const { positional, flag } = commandLine(process.argv.slice(2));
const ENGINE = positional[0];
const UCI_GAMES = Number(flag('uci-games', 200));
const CECP_GAMES = Number(flag('cecp-games', 50));
const BASE_MS = Number(flag('base-ms', 1000));
const INC_MS = Number(flag('inc-ms', 10));
const THREADS = Number(flag('threads', 2));
const HASH = Number(flag('hash', 32));
const MARGIN_MS = Number(flag('margin-ms', 10));
const SEED = Number(flag('seed', 9));
const PGN = flag('pgn', null);
const RSS_GROWTH_LIMIT = 0.05;
const CLOCKS = { baseMs: BASE_MS, incMs: INC_MS, marginMs: MARGIN_MS, maxPlies: 600 };

if (!ENGINE) {
  console.error('usage: node soak.mjs ENGINE [--uci-games N] [--cecp-games N] [--base-ms MS] [--inc-ms MS] ' +
                '[--threads N] [--hash MB] [--margin-ms MS] [--seed N] [--pgn FILE]');
  process.exit(2);
}

const rssPoint = games => (games >= 20 ? 10 : Math.max(1, Math.floor(games / 2)));
const fmt = ms => (Number.isFinite(ms) ? ms.toFixed(0) : '-');

// Plays `games` games between two processes of the engine; returns the figures of the summary.
async function soak(protocol, games, openings) {
  const summary = { protocol, games, played: 0, results: { '1-0': 0, '0-1': 0, '1/2-1/2': 0 }, failures: [] };
  if (games <= 0) return summary;
  const make = (name, ponder) =>
    protocol === 'UCI'
      ? new UciEngine(name, ENGINE, { Threads: THREADS, Hash: HASH, Ponder: ponder, OwnBook: false })
      : new CecpEngine(name, ENGINE, { cores: THREADS, memory: HASH, ponder });
  const engines = [make(`${protocol}-A(ponder)`, true), make(`${protocol}-B`, false)];
  try {
    await Promise.all(engines.map(startEngine));
  } catch (e) {
    summary.failures.push({ game: 0, kind: 'crash', text: String(e.message ?? e) });
    return summary;
  }
  summary.pids = engines.map(e => e.process.pid);
  summary.names = engines.map(e => e.name);
  const at = rssPoint(games);
  summary.rssAt = at;
  summary.minClock = [Infinity, Infinity]; // by engine
  summary.maxMove = [0, 0];
  summary.maxStall = [0, 0];
  summary.ponderHits = 0;
  summary.ponderMisses = 0;
  const started = Date.now();
  for (let g = 0; g < games; g++) {
    const white = g % 2; // engine A has White in the even games
    const players = [engines[white], engines[1 - white]];
    const opening = openings[g % openings.length];
    const r = await playGame(players, opening, CLOCKS);
    summary.played++;
    if (r.result in summary.results) summary.results[r.result]++;
    summary.ponderHits += r.ponderHits;
    summary.ponderMisses += r.ponderMisses;
    for (let side = 0; side < 2; side++) {
      const e = side === 0 ? white : 1 - white;
      summary.minClock[e] = Math.min(summary.minClock[e], r.minClock[side]);
      summary.maxMove[e] = Math.max(summary.maxMove[e], ...r.moveTimes[side], 0);
      summary.maxStall[e] = Math.max(summary.maxStall[e], r.stalls[side]);
    }
    const what = r.failureKind ? `FAILED (${r.failureKind}): ${r.failure}` : `${r.result} (${r.reason})`;
    const ponders = protocol === 'UCI' ? `, ponder hits ${r.ponderHits}, misses ${r.ponderMisses}` : '';
    console.log(`${protocol} game ${String(g + 1).padStart(3)} ${players[0].name} - ${players[1].name}: ${what}, ` +
                `${r.plies} plies after ${r.openingPlies} of opening, least clock left ` +
                `${fmt(r.minClock[0])}/${fmt(r.minClock[1])} ms${ponders}`);
    if (PGN) {
      const pgn = r.pgn({ Event: `Ostravik soak ${protocol}`, Round: g + 1, White: players[0].name,
                          Black: players[1].name, TimeControl: `${BASE_MS / 1000}+${INC_MS / 1000}` });
      fs.appendFileSync(PGN, pgn);
    }
    if (r.failureKind) {
      summary.failures.push({ game: g + 1, kind: r.failureKind, text: r.failure });
      console.log(`  position: ${r.position}\n  last lines of the dialogue (seconds since start):\n${r.trace}`);
    }
    if (g + 1 === at) summary.rssFirst = engines.map(e => e.process.rssKb());
    if ((g + 1) % 25 === 0 || g + 1 === games) {
      const rss = engines.map(e => `${e.name} ${e.process.rssKb()} kB`).join(', ');
      console.log(`  after game ${g + 1}: VmRSS ${rss}, ${((Date.now() - started) / 60000).toFixed(1)} min`);
    }
    if (engines.some(e => e.process.exited)) break;
  }
  summary.rssLast = engines.map(e => e.process.rssKb());
  summary.lastGame = summary.played;
  const clean = await Promise.all(engines.map(quitEngine));
  if (!clean.every(Boolean))
    summary.failures.push({ game: summary.played, kind: 'crash', text: 'an engine did not quit cleanly' });
  return summary;
}

function report(s) {
  const count = kind => s.failures.filter(f => f.kind === kind).length;
  const lines = [];
  lines.push(`${s.protocol}: ${s.played} of ${s.games} games played, ${s.results['1-0']} white wins, ` +
             `${s.results['0-1']} black wins, ${s.results['1/2-1/2']} draws`);
  lines.push(`  crashes or hangs ${count('crash')}, illegal moves ${count('illegal')}, ` +
             `time losses ${count('timeLoss')} (margin ${MARGIN_MS} ms), protocol faults ${count('protocol')}`);
  let ok = s.played === s.games && s.failures.length === 0;
  if (s.names) {
    const each = figures => s.names.map((n, i) => `${n} ${fmt(figures[i])} ms`).join(', ');
    lines.push(`  least clock left after a move: ${each(s.minClock)}; longest move: ${each(s.maxMove)}`);
    lines.push(`  longest machine stall not charged to a move: ${each(s.maxStall)}`);
    if (s.protocol === 'UCI') lines.push(`  ponder hits ${s.ponderHits}, misses ${s.ponderMisses}`);
    for (let i = 0; i < 2; i++) {
      const first = s.rssFirst?.[i];
      const last = s.rssLast?.[i];
      if (!first || !last) {
        lines.push(`  ${s.names[i]} (pid ${s.pids[i]}): VmRSS not measured`);
        ok = false;
        continue;
      }
      const growth = (last - first) / first;
      if (growth > RSS_GROWTH_LIMIT) ok = false;
      lines.push(`  ${s.names[i]} (pid ${s.pids[i]}): VmRSS after game ${s.rssAt} ${first} kB, after game ` +
                 `${s.lastGame} ${last} kB, growth ${(100 * growth).toFixed(2)}% (limit ${100 * RSS_GROWTH_LIMIT}%)`);
    }
  }
  for (const f of s.failures) lines.push(`  game ${f.game}: ${f.kind}: ${f.text}`);
  lines.push(`  ${s.protocol} verdict: ${ok ? 'PASS' : 'FAIL'}`);
  return { text: lines.join('\n'), ok };
}

async function main() {
  const openings = openingLines(Math.max(UCI_GAMES, CECP_GAMES, 1), SEED);
  console.log(`Soak of ${ENGINE}: ${UCI_GAMES} UCI and ${CECP_GAMES} CECP games at ${BASE_MS} ms + ${INC_MS} ms, ` +
              `Threads ${THREADS}, Hash ${HASH} MB, the first engine pondering, time margin ${MARGIN_MS} ms, ` +
              `openings of seed ${SEED}`);
  const uci = await soak('UCI', UCI_GAMES, openings);
  const cecp = await soak('CECP', CECP_GAMES, openings);
  const reports = [uci, cecp].filter(s => s.games > 0).map(report);
  console.log('Soak summary');
  for (const r of reports) console.log(r.text);
  const ok = reports.every(r => r.ok);
  console.log(`Soak verdict: ${ok ? 'PASS' : 'FAIL'}`);
  process.exit(ok ? 0 : 1);
}

main();
