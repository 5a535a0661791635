// A match between two engine processes over UCI, refereed by chessops: real clocks, pondering as
// a GUI drives it ("go ponder", then "ponderhit" or "stop"), standard chess and Chess960.
//
// node match.mjs ENGINE [GAMES]
// Every "bestmove" (and every ponder move) must be legal in the referee's position and arrive within
// the mover's clock (less the machine's stalls, see StallMeter in referee.mjs); an engine that exits
// or goes silent fails the match. Prints one line per game
// and the totals; the exit status is 0 only when there were no time losses, illegal moves, crashes,
// hangs or "bestmove" lines sent while pondering.

import { spawn } from 'node:child_process';
import os from 'node:os';
import readline from 'node:readline';
import { castlingSide, Chess, normalizeMove } from 'chessops/chess';
import { makeFen, parseFen } from 'chessops/fen';
import { guiText, mulberry32, refereeMove, repetitionKey, StallMeter } from './referee.mjs';

const ENGINE = process.argv[2];
const GAMES = Number(process.argv[3] ?? 20);
const CHESS960_GAMES = 4;
const BASE_MS = 2000;
const INCREMENT_MS = 50;
const MAX_PLIES = 200; // adjudicated as a draw beyond this, to bound the match time
const GRACE_MS = 5000; // silence beyond the clock and this is a hang
const SEED = Number(process.env.OSTRAVIK_MATCH_SEED ?? Date.now() % 1000000);

if (!ENGINE) {
  console.error('usage: node match.mjs ENGINE [GAMES]');
  process.exit(2);
}

// Back rank of Chess960 start position n (0..959) in the usual numbering.
function chess960BackRank(n) {
  const rank = Array(8).fill(null);
  rank[2 * (n % 4) + 1] = 'b';
  n = Math.floor(n / 4);
  rank[2 * (n % 4)] = 'b';
  n = Math.floor(n / 4);
  const free = () => rank.map((p, i) => (p ? -1 : i)).filter(i => i >= 0);
  rank[free()[n % 6]] = 'q';
  n = Math.floor(n / 6);
  const knights = [[0, 1], [0, 2], [0, 3], [0, 4], [1, 2], [1, 3], [1, 4], [2, 3], [2, 4], [3, 4]][n];
  const f = free();
  rank[f[knights[0]]] = 'n';
  rank[f[knights[1]]] = 'n';
  const [r1, k, r2] = free();
  rank[r1] = 'r';
  rank[k] = 'k';
  rank[r2] = 'r';
  return rank.join('');
}

// Shredder-FEN names the rook files, X-FEN says KQkq; the engine must read both.
function chess960Fen(n, shredder) {
  const back = chess960BackRank(n);
  const files = 'abcdefgh';
  const rooks = [...back].map((p, i) => (p === 'r' ? files[i] : '')).join('');
  const castling = shredder ? rooks[1].toUpperCase() + rooks[0].toUpperCase() + rooks[1] + rooks[0] : 'KQkq';
  return `${back}/pppppppp/8/8/8/8/PPPPPPPP/${back.toUpperCase()} w ${castling} - 0 1`;
}

class Engine {
  constructor(name) {
    this.name = name;
    this.lines = [];
    this.waiters = [];
    this.exited = false;
    this.child = spawn(ENGINE, [], { stdio: ['pipe', 'pipe', 'inherit'] });
    this.child.on('exit', (code, signal) => {
      this.exited = true;
      this.exitText = signal ? `signal ${signal}` : `status ${code}`;
      for (const w of this.waiters.splice(0)) w.resolve(null);
    });
    this.child.stdin.on('error', () => {});
    this.unasked = []; // "bestmove" lines that came while none was due
    readline.createInterface({ input: this.child.stdout }).on('line', line => {
      const waiter = this.waiters.findIndex(w => line.startsWith(w.prefix));
      if (waiter >= 0) {
        const [w] = this.waiters.splice(waiter, 1);
        clearTimeout(w.timer);
        w.resolve(line);
      } else if (line.startsWith('bestmove')) {
        this.unasked.push(line);
      }
    });
  }
  send(line) {
    if (!this.exited) this.child.stdin.write(line + '\n');
  }
  // The next line starting with prefix, or null after timeoutMs or when the engine ends.
  waitFor(prefix, timeoutMs) {
    if (this.exited) return Promise.resolve(null);
    return new Promise(resolve => {
      const w = { prefix, resolve };
      w.timer = setTimeout(() => {
        this.waiters.splice(this.waiters.indexOf(w), 1);
        resolve(null);
      }, timeoutMs);
      this.waiters.push(w);
    });
  }
  async start(chess960, ponder) {
    this.send('uci');
    if (!(await this.waitFor('uciok', 10000))) throw new Error(`${this.name}: no uciok`);
    this.send('setoption name Threads value 1');
    this.send('setoption name Hash value 16');
    this.send(`setoption name Ponder value ${ponder}`);
    this.send(`setoption name UCI_Chess960 value ${chess960}`);
    this.send('ucinewgame');
    this.send('isready');
    if (!(await this.waitFor('readyok', 10000))) throw new Error(`${this.name}: no readyok`);
  }
  async quit() {
    this.send('quit');
    const deadline = Date.now() + 5000;
    while (!this.exited && Date.now() < deadline) await new Promise(r => setTimeout(r, 10));
    if (!this.exited) {
      this.child.kill('SIGKILL');
      return false;
    }
    return this.exitText === 'status 0';
  }
}

async function playGame(index, rng) {
  const chess960 = index >= GAMES - CHESS960_GAMES;
  const ponder = index % 2 === 0;
  let startFen = 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1';
  if (chess960) startFen = chess960Fen(Math.floor(rng() * 960), index % 2 === 1);
  const pos = Chess.fromSetup(parseFen(startFen).unwrap()).unwrap();
  const moves = [];
  // A few random plies open the standard games, so that they differ.
  if (!chess960) {
    for (let i = 0; i < 4; i++) {
      const legal = [];
      for (const [from, dests] of pos.allDests()) for (const to of dests) legal.push({ from, to });
      const move = normalizeMove(pos, legal[Math.floor(rng() * legal.length)]);
      moves.push(guiText(pos, move, false));
      pos.play(move);
    }
  }

  const engines = [new Engine(`g${index}a`), new Engine(`g${index}b`)];
  const white = index % 4 < 2 ? 0 : 1; // colours alternate by pairs
  const clock = [BASE_MS, BASE_MS]; // by engine
  const repetitions = new Map([[repetitionKey(pos), 1]]);
  const pondering = [null, null]; // by engine: the ponder move it is thinking on
  const result = { index, chess960, ponder, startFen, plies: 0, castlings: 0, ponderHits: 0, ponderMisses: 0,
                   longestStall: 0 };
  const fail = (what, text) => {
    result.error = text;
    result[what] = true;
  };

  try {
    await Promise.all(engines.map(e => e.start(chess960, ponder)));
  } catch (e) {
    fail('crash', String(e));
  }

  const positionCommand = extra => `position fen ${startFen} moves ${[...moves, ...extra].join(' ')}`.trimEnd();
  const goClock = e => {
    const w = e === white ? clock[e] : clock[1 - e];
    const b = e === white ? clock[1 - e] : clock[e];
    return `wtime ${w} btime ${b} winc ${INCREMENT_MS} binc ${INCREMENT_MS}`;
  };

  while (!result.error && !result.outcome) {
    const mover = (pos.turn === 'white') === (white === 0) ? 0 : 1;
    const engine = engines[mover];
    if (engines.some(e => e.unasked.length)) {
      const e = engines.find(e => e.unasked.length);
      fail('protocol', `${e.name} sent "${e.unasked[0]}" while pondering`);
      break;
    }
    let started, stall;
    if (pondering[mover] !== null) {
      const predicted = pondering[mover];
      pondering[mover] = null;
      if (predicted === moves[moves.length - 1]) {
        result.ponderHits++;
        stall = new StallMeter(engine.child.pid);
        started = Date.now();
        engine.send('ponderhit');
      } else {
        result.ponderMisses++;
        engine.send('stop');
        if (!(await engine.waitFor('bestmove', GRACE_MS))) {
          fail('crash', `${engine.name} did not answer stop while pondering`);
          break;
        }
      }
    }
    if (started === undefined) {
      engine.send(positionCommand([]));
      stall = new StallMeter(engine.child.pid);
      started = Date.now();
      engine.send(`go ${goClock(mover)}`);
    }
    const line = await engine.waitFor('bestmove', clock[mover] + GRACE_MS);
    const arrived = Date.now();
    const forgiven = Math.min(Math.round(stall.forgivenMs()), arrived - started); // see referee.mjs
    const elapsed = arrived - started - forgiven;
    result.longestStall = Math.max(result.longestStall, forgiven);
    if (!line) {
      fail('crash', `${engine.name} ${engine.exited ? 'exited: ' + engine.exitText : 'hangs'}`);
      break;
    }
    clock[mover] -= elapsed;
    if (clock[mover] < 0) {
      fail('timeLoss', `${engine.name} lost on time (${elapsed} ms used after ${forgiven} ms of machine ` +
                       `stall, ${clock[mover] + elapsed} left)`);
      break;
    }
    clock[mover] += INCREMENT_MS;
    const words = line.split(' ');
    const move = refereeMove(pos, words[1], chess960);
    if (!move) {
      fail('illegal', `${engine.name} played ${words[1]} in ${makeFen(pos.toSetup())}`);
      break;
    }
    if (castlingSide(pos, move)) result.castlings++;
    moves.push(guiText(pos, move, chess960));
    pos.play(move);
    result.plies++;

    const key = repetitionKey(pos);
    repetitions.set(key, (repetitions.get(key) ?? 0) + 1);
    const outcome = pos.outcome();
    if (outcome) {
      result.outcome = outcome.winner ? (outcome.winner === 'white' ? '1-0' : '0-1') : '1/2-1/2';
      result.reason = outcome.winner ? 'checkmate' : pos.isStalemate() ? 'stalemate' : 'insufficient material';
    } else if (repetitions.get(key) >= 3) {
      result.outcome = '1/2-1/2';
      result.reason = 'threefold repetition';
    } else if (pos.halfmoves >= 100) {
      result.outcome = '1/2-1/2';
      result.reason = 'fifty moves';
    } else if (result.plies >= MAX_PLIES) {
      result.outcome = '1/2-1/2';
      result.reason = 'adjudicated';
    }

    // The mover now ponders on its expected reply, as a GUI lets it.
    if (ponder && !result.outcome && words[2] === 'ponder' && words[3]) {
      const reply = refereeMove(pos, words[3], chess960);
      if (!reply) {
        fail('illegal', `${engine.name} suggested ponder move ${words[3]} in ${makeFen(pos.toSetup())}`);
        break;
      }
      const replyText = guiText(pos, reply, chess960);
      engine.send(positionCommand([replyText]));
      engine.send(`go ponder ${goClock(mover)}`);
      pondering[mover] = replyText;
    }
  }

  for (let e = 0; e < 2; e++) {
    if (pondering[e] !== null && !engines[e].exited) {
      engines[e].send('stop');
      await engines[e].waitFor('bestmove', GRACE_MS);
    }
  }
  const unasked = engines.find(e => e.unasked.length);
  if (!result.error && unasked) fail('protocol', `${unasked.name} sent "${unasked.unasked[0]}" while pondering`);
  const clean = await Promise.all(engines.map(e => e.quit()));
  if (!result.error && !clean.every(Boolean)) fail('crash', 'an engine did not quit cleanly');
  result.white = engines[white].name;
  result.black = engines[1 - white].name;
  return result;
}

async function main() {
  const rng = mulberry32(SEED);
  const seeds = Array.from({ length: GAMES }, () => Math.floor(rng() * 2 ** 32));
  // Each game needs up to two cores while both engines think (pondering).
  const parallel = Math.max(1, Math.floor(os.availableParallelism() / 2));
  console.log(`Match: ${GAMES} games, ${BASE_MS} ms + ${INCREMENT_MS} ms, ${parallel} at a time, seed ${SEED}`);
  const results = [];
  let next = 0;
  await Promise.all(
    Array.from({ length: parallel }, async () => {
      while (next < GAMES) {
        const index = next++;
        results[index] = await playGame(index, mulberry32(seeds[index]));
        const r = results[index];
        const kind = `${r.chess960 ? 'chess960' : 'standard'}${r.ponder ? ', ponder' : ''}`;
        const what = r.error ? `FAILED: ${r.error}` : `${r.outcome} (${r.reason})`;
        const ponders = r.ponder ? `, ponder hits ${r.ponderHits}, misses ${r.ponderMisses}` : '';
        console.log(`Game ${String(index + 1).padStart(2)} [${kind}] ${r.white} - ${r.black}: ${what}, ` +
                    `${r.plies} plies, ${r.castlings} castlings${ponders}`);
        if (r.chess960) console.log(`         start ${r.startFen}`);
      }
    }),
  );
  const count = what => results.filter(r => r[what]).length;
  const score = { '1-0': 0, '0-1': 0, '1/2-1/2': 0 };
  for (const r of results) if (r.outcome) score[r.outcome]++;
  console.log(`Results: ${score['1-0']} white wins, ${score['0-1']} black wins, ${score['1/2-1/2']} draws`);
  console.log(`Time losses: ${count('timeLoss')}`);
  console.log(`Longest machine stall not charged to a move: ${Math.max(0, ...results.map(r => r.longestStall))} ms`);
  console.log(`Illegal moves: ${count('illegal')}`);
  console.log(`Crashes or hangs: ${count('crash')}`);
  console.log(`Protocol errors: ${count('protocol')}`);
  const finished = results.filter(r => r.outcome).length;
  console.log(`Games finished: ${finished} of ${GAMES}`);
  process.exit(finished === GAMES ? 0 : 1);
}

main();
