// Strength check: the engine against another UCI engine over a set of opening lines, each played
// with both colours, refereed by chessops with real clocks.
//
//   node strength.mjs ENGINE OPPONENT [--openings 100] [--base-ms 10000] [--inc-ms 100] [--hash 16]
//                     [--concurrency 4] [--margin-ms 10] [--seed 1010] [--pgn FILE]
//
// (run it from a folder where `npm ci` has installed package-lock.json, e.g. a copy of this one).
// e.g. node strength.mjs ./ostravik /usr/games/glaurung --pgn games.pgn
// The openings are the referee's seeded random lines (openingLines in referee.mjs: 4 to 8 plies,
// no captures, nobody able to win material or mate at once at the end). Every game starts both
// engines afresh with Threads 1, the given Hash, Ponder and OwnBook off (where the engine has the
// options). Prints one line per game, then the score from the first engine's view, the Elo
// difference with its 95% margin (eloEstimate in referee.mjs gives the formula) and the time losses.
// Exit status 0 when every game finished without a fault and nobody lost on time.

import fs from 'node:fs';
import { commandLine, eloEstimate, openingLines, playGame, quitEngine, startEngine, UciEngine } from './referee.mjs';

const { positional, flag } = commandLine(process.argv.slice(2));
const [ENGINE, OPPONENT] = positional;
const OPENINGS = Number(flag('openings', 100));
const BASE_MS = Number(flag('base-ms', 10000));
const INC_MS = Number(flag('inc-ms', 100));
const HASH = Number(flag('hash', 16));
const CONCURRENCY = Number(flag('concurrency', 4));
const MARGIN_MS = Number(flag('margin-ms', 10));
const SEED = Number(flag('seed', 1010));
const PGN = flag('pgn', null);

if (!ENGINE || !OPPONENT) {
  console.error('usage: node strength.mjs ENGINE OPPONENT [--openings N] [--base-ms MS] [--inc-ms MS] ' +
                '[--hash MB] [--concurrency N] [--margin-ms MS] [--seed N] [--pgn FILE]');
  process.exit(2);
}

const options = { Threads: 1, Hash: HASH, Ponder: false, OwnBook: false };
const CLOCKS = { baseMs: BASE_MS, incMs: INC_MS, marginMs: MARGIN_MS, maxPlies: 600 };
const fmt = ms => (Number.isFinite(ms) ? ms.toFixed(0) : '-');

// Game 2k plays opening k with the engine as White, game 2k + 1 with the engine as Black.
async function play(index, opening) {
  const engineWhite = index % 2 === 0;
  const engine = new UciEngine('Ostravik', ENGINE, options);
  const opponent = new UciEngine('Opponent', OPPONENT, options);
  const players = engineWhite ? [engine, opponent] : [opponent, engine];
  let r;
  try {
    await Promise.all(players.map(startEngine));
    r = await playGame(players, opening, CLOCKS);
  } catch (e) {
    r = { failureKind: 'crash', failure: String(e.message ?? e), result: '*', plies: 0, minClock: [NaN, NaN] };
  }
  await Promise.all(players.map(quitEngine));
  r.index = index;
  r.engineWhite = engineWhite;
  // The score from the engine's point of view.
  const won = engineWhite ? '1-0' : '0-1';
  r.points = r.result === '1/2-1/2' ? 0.5 : r.result === won ? 1 : r.result === '*' ? null : 0;
  r.engineMinClock = r.minClock[engineWhite ? 0 : 1];
  r.opponentMinClock = r.minClock[engineWhite ? 1 : 0];
  return r;
}

async function main() {
  const openings = openingLines(OPENINGS, SEED);
  const games = 2 * OPENINGS;
  console.log(`Strength check: ${ENGINE} against ${OPPONENT}, ${games} games (${OPENINGS} openings of seed ${SEED}, ` +
              `both colours), ${BASE_MS} ms + ${INC_MS} ms, Threads 1, Hash ${HASH} MB, ${CONCURRENCY} at a time, ` +
              `time margin ${MARGIN_MS} ms`);
  const results = [];
  let next = 0;
  await Promise.all(
    Array.from({ length: CONCURRENCY }, async () => {
      while (next < games) {
        const index = next++;
        const r = await play(index, openings[index >> 1]);
        results[index] = r;
        const colour = r.engineWhite ? 'Ostravik - Opponent' : 'Opponent - Ostravik';
        const what = r.failureKind ? `${r.result} FAILED (${r.failureKind}): ${r.failure}`
                                   : `${r.result} (${r.reason})`;
        console.log(`Game ${String(index + 1).padStart(3)} opening ${(index >> 1) + 1} ${colour}: ${what}, ` +
                    `${r.plies} plies, least clock left Ostravik ${fmt(r.engineMinClock)} ms, ` +
                    `opponent ${fmt(r.opponentMinClock)} ms`);
        if (r.failureKind)
          console.log(`  position: ${r.position}\n  last lines of the dialogue (seconds since start):\n${r.trace}`);
        if (PGN && r.pgn) {
          const names = r.engineWhite ? ['Ostravik', OPPONENT] : [OPPONENT, 'Ostravik'];
          fs.appendFileSync(PGN, r.pgn({ Event: 'Ostravik strength check', Round: index + 1, White: names[0],
                                         Black: names[1], TimeControl: `${BASE_MS / 1000}+${INC_MS / 1000}`,
                                         Opening: openings[index >> 1].moves.join(' ') }));
        }
      }
    }),
  );
  const scored = results.filter(r => r.points !== null);
  const wins = scored.filter(r => r.points === 1).length;
  const draws = scored.filter(r => r.points === 0.5).length;
  const losses = scored.filter(r => r.points === 0).length;
  const timeLosses = who => results.filter(r => r.lostOnTime === who).length;
  const faults = results.filter(r => r.failureKind && r.failureKind !== 'timeLoss');
  const e = eloEstimate(wins, draws, losses);
  const elo = x => (Number.isFinite(x) ? `${x >= 0 ? '+' : ''}${x.toFixed(1)}` : String(x));
  const least = key => Math.min(...results.map(r => r[key]).filter(Number.isFinite));
  console.log('Strength summary');
  console.log(`Games: ${results.length} played, ${scored.length} scored`);
  console.log(`Score of Ostravik: W ${wins} D ${draws} L ${losses}, ${(wins + draws / 2).toFixed(1)} ` +
              `of ${scored.length} (${(100 * e.score).toFixed(1)}%)`);
  console.log(`Elo difference: ${elo(e.elo)} ± ${Number.isFinite(e.margin) ? e.margin.toFixed(1) : '-'} ` +
              `(95%: ${elo(e.low)} to ${elo(e.high)})`);
  console.log(`Time losses: Ostravik ${timeLosses('Ostravik')}, opponent ${timeLosses('Opponent')} ` +
              `(margin ${MARGIN_MS} ms)`);
  console.log(`Least clock left after a move: Ostravik ${fmt(least('engineMinClock'))} ms, ` +
              `opponent ${fmt(least('opponentMinClock'))} ms`);
  console.log(`Other faults (crashes, hangs, illegal moves, protocol): ${faults.length}`);
  for (const r of faults) console.log(`  game ${r.index + 1}: ${r.failureKind}: ${r.failure}`);
  const reasons = {};
  for (const r of scored) reasons[r.reason] = (reasons[r.reason] ?? 0) + 1;
  console.log(`Endings: ${Object.entries(reasons).map(([k, v]) => `${k} ${v}`).join(', ')}`);
  process.exit(faults.length === 0 && timeLosses('Ostravik') === 0 && timeLosses('Opponent') === 0 ? 0 : 1);
}

main();
