// The referee shared by the soak and strength scripts: engine processes over UCI or CECP (the
// XBoard protocol), real clocks, move legality and game end judged by chessops, opening lines.
//
// A move counts against the mover's clock from the referee's last command of its turn ("go",
// "ponderhit", "usermove") to the arrival of its move line, less the time the machine kept the
// engine or the referee from running (StallMeter). A side whose clock falls below -marginMs loses
// on time; the margin only covers the pipes and the referee's own event loop.

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import { performance } from 'node:perf_hooks';
import readline from 'node:readline';
import { castlingSide, Chess, normalizeMove } from 'chessops/chess';
import { makeFen, parseFen } from 'chessops/fen';
import { makeSan } from 'chessops/san';
import { makeUci, opposite, parseUci } from 'chessops/util';

export const START_FEN = 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1';
const GRACE_MS = 5000; // silence beyond the mover's clock and this is a hang
const TRACE_LINES = 150; // lines of each engine's dialogue kept for a failure report
const T0 = performance.now(); // the time base of the dialogue traces

// Small seeded generator, so that runs can be replayed.
export function mulberry32(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));

function legalMoves(pos) {
  const moves = [];
  for (const [from, dests] of pos.allDests())
    for (const to of dests) moves.push(normalizeMove(pos, { from, to }));
  return moves;
}

// ---------------------------------------------------------------------------------------------
// Opening lines

const VALUE = { pawn: 1, knight: 3, bishop: 3, rook: 5, queen: 9, king: 100 };

// True when `color` can win material at once: a piece of the other side attacked and not
// defended, or attacked by a cheaper piece.
function winsMaterial(pos, color) {
  const occupied = pos.board.occupied;
  for (const square of pos.board[opposite(color)]) {
    const victim = pos.board.getRole(square);
    if (victim === 'king') continue;
    const attackers = pos.kingAttackers(square, color, occupied);
    if (attackers.isEmpty()) continue;
    if (pos.kingAttackers(square, opposite(color), occupied).isEmpty()) return true;
    for (const a of attackers) if (VALUE[pos.board.getRole(a)] < VALUE[victim]) return true;
  }
  return false;
}

function matesInOne(pos) {
  return legalMoves(pos).some(move => {
    const child = pos.clone();
    child.play(move);
    return child.isCheckmate();
  });
}

// The same position with the other side to move (legal here: neither side is in check).
function flipped(pos) {
  const setup = pos.toSetup();
  setup.turn = opposite(setup.turn);
  setup.epSquare = undefined;
  return Chess.fromSetup(setup).unwrap();
}

// Weight 3 for central pawns (files c to f), pieces leaving their home rank and castling, else 1.
function developing(pos, move) {
  const role = pos.board.getRole(move.from);
  const home = pos.turn === 'white' ? 0 : 7;
  if (role === 'pawn') return (move.from & 7) >= 2 && (move.from & 7) <= 5 ? 3 : 1;
  return role === 'king' || move.from >> 3 === home ? 3 : 1;
}

function pick(items, weight, rng) {
  const weights = items.map(weight);
  let x = rng() * weights.reduce((a, b) => a + b, 0);
  for (let i = 0; i < items.length; i++) if ((x -= weights[i]) < 0) return items[i];
  return items[items.length - 1];
}

// `count` distinct opening lines of 4 to 8 random plies from the start position, drawn with a fixed
// seed, development favoured: no captures and no king steps (castling allowed) along the way, and at
// the end nobody in check, no side able to win material at once or to mate in one. Each line:
// { moves, fen }.
export function openingLines(count, seed) {
  const rng = mulberry32(seed);
  const lines = [];
  const seen = new Set();
  while (lines.length < count) {
    const plies = 4 + Math.floor(rng() * 5);
    const pos = Chess.default();
    const moves = [];
    for (let i = 0; i < plies; i++) {
      const quiet = legalMoves(pos).filter(m => {
        const role = pos.board.getRole(m.from);
        if (role === 'king') return Boolean(castlingSide(pos, m));
        const enPassant = role === 'pawn' && (m.from & 7) !== (m.to & 7);
        return !enPassant && !pos.board[opposite(pos.turn)].has(m.to);
      });
      if (!quiet.length) break;
      const move = pick(quiet, m => developing(pos, m), rng);
      moves.push(guiText(pos, move));
      pos.play(move);
    }
    if (moves.length !== plies || pos.isEnd() || pos.isCheck()) continue;
    const other = flipped(pos);
    if (winsMaterial(pos, pos.turn) || winsMaterial(pos, other.turn)) continue;
    if (matesInOne(pos) || matesInOne(other)) continue;
    const fen = makeFen(pos.toSetup());
    if (seen.has(fen)) continue;
    seen.add(fen);
    lines.push({ moves, fen });
  }
  return lines;
}

// ---------------------------------------------------------------------------------------------
// Moves and game end

// The referee's move for an engine's coordinate move text, or null when it is not legal. Under
// Chess960 the castling must be written as king takes rook; in standard chess a GUI writes e1g1.
export function refereeMove(pos, text, chess960 = false) {
  const move = text && parseUci(text);
  if (!move || !('from' in move)) return null;
  if (chess960) return pos.dests(move.from).has(move.to) && pos.isLegal(move) ? move : null;
  if (castlingSide(pos, move) && Math.abs(move.to - move.from) !== 2) return null; // king takes rook
  const normal = normalizeMove(pos, move);
  return pos.isLegal(normal) ? normal : null;
}

// The coordinate text a GUI sends for a legal move (standard chess: castling as e1g1).
export function guiText(pos, move, chess960 = false) {
  const side = castlingSide(pos, move);
  if (side && !chess960) return makeUci({ from: move.from, to: move.from + (side === 'h' ? 2 : -2) });
  return makeUci(move);
}

export const repetitionKey = pos => makeFen(pos.toSetup(), { epd: true });

// A game from an opening line: the position, the move texts, the repetition counts, the SAN record.
class Game {
  constructor(opening) {
    this.pos = Chess.fromSetup(parseFen(START_FEN).unwrap()).unwrap();
    this.moves = [];
    this.san = [];
    this.repetitions = new Map([[repetitionKey(this.pos), 1]]);
    for (const text of opening.moves) this.play(refereeMove(this.pos, text));
    this.openingPlies = this.moves.length;
  }
  play(move) {
    this.san.push(makeSan(this.pos, move));
    this.moves.push(guiText(this.pos, move));
    this.pos.play(move);
    const key = repetitionKey(this.pos);
    this.repetitions.set(key, (this.repetitions.get(key) ?? 0) + 1);
  }
  // { result, reason } once the rules end the game (or maxPlies is reached), else null.
  judge(maxPlies) {
    const outcome = this.pos.outcome();
    if (outcome) {
      if (outcome.winner) return { result: outcome.winner === 'white' ? '1-0' : '0-1', reason: 'checkmate' };
      return { result: '1/2-1/2', reason: this.pos.isStalemate() ? 'stalemate' : 'insufficient material' };
    }
    if (this.repetitions.get(repetitionKey(this.pos)) >= 3)
      return { result: '1/2-1/2', reason: 'threefold repetition' };
    if (this.pos.halfmoves >= 100) return { result: '1/2-1/2', reason: 'fifty moves' };
    if (this.moves.length >= maxPlies) return { result: '1/2-1/2', reason: 'adjudicated at the ply limit' };
    return null;
  }
  fen() {
    return makeFen(this.pos.toSetup());
  }
  pgn(tags) {
    const head = Object.entries(tags).map(([k, v]) => `[${k} "${v}"]`);
    const body = [];
    this.san.forEach((san, i) => body.push(i % 2 === 0 ? `${i / 2 + 1}. ${san}` : san));
    body.push(tags.Result);
    const text = [];
    let line = '';
    for (const word of body) {
      if (line.length + word.length + 1 > 79) {
        text.push(line);
        line = word;
      } else line = line ? `${line} ${word}` : word;
    }
    text.push(line);
    return `${head.join('\n')}\n\n${text.join('\n')}\n\n`;
  }
}

// ---------------------------------------------------------------------------------------------
// Engine processes

// One engine program on a pair of pipes, its lines matched against waiters.
class EngineProcess {
  constructor(name, command, onUnmatched) {
    this.name = name;
    this.command = command;
    this.waiters = [];
    this.trace = [];
    this.exited = false;
    this.child = spawn(command, [], { stdio: ['pipe', 'pipe', 'pipe'] });
    this.pid = this.child.pid;
    this.child.on('error', e => this.end(`failed to start: ${e.message}`));
    this.child.on('exit', (code, signal) => this.end(signal ? `signal ${signal}` : `status ${code}`));
    this.child.stdin.on('error', () => {});
    readline.createInterface({ input: this.child.stderr }).on('line', line => this.note('!', line));
    readline.createInterface({ input: this.child.stdout }).on('line', line => {
      this.note('<', line);
      const i = this.waiters.findIndex(w => w.test(line));
      if (i >= 0) {
        const [w] = this.waiters.splice(i, 1);
        clearTimeout(w.timer);
        w.resolve({ line, at: performance.now() });
      } else onUnmatched(line);
    });
  }
  end(text) {
    if (this.exited) return;
    this.exited = true;
    this.exitText = text;
    this.note('#', `exited: ${text}`);
    for (const w of this.waiters.splice(0)) {
      clearTimeout(w.timer);
      w.resolve(null);
    }
  }
  note(direction, line) {
    this.trace.push(`${((performance.now() - T0) / 1000).toFixed(3).padStart(9)} ${direction} ${line}`);
    if (this.trace.length > TRACE_LINES) this.trace.shift();
  }
  send(line) {
    this.note('>', line);
    if (!this.exited) this.child.stdin.write(line + '\n');
    return performance.now();
  }
  // { line, at } for the next line that starts with prefix (or passes the test), null on timeout or exit.
  waitFor(prefix, timeoutMs) {
    if (this.exited) return Promise.resolve(null);
    const test = typeof prefix === 'function' ? prefix : line => line.startsWith(prefix);
    return new Promise(resolve => {
      const w = { test, resolve };
      w.timer = setTimeout(() => {
        this.waiters.splice(this.waiters.indexOf(w), 1);
        resolve(null);
      }, timeoutMs);
      this.waiters.push(w);
    });
  }
  // Resident set size in kB (VmRSS of /proc/<pid>/status), null when unreadable.
  rssKb() {
    try {
      const m = /^VmRSS:\s+(\d+) kB/m.exec(fs.readFileSync(`/proc/${this.pid}/status`, 'utf8'));
      return m ? Number(m[1]) : null;
    } catch {
      return null;
    }
  }
  async quit(word = 'quit') {
    this.send(word);
    const deadline = performance.now() + 5000;
    while (!this.exited && performance.now() < deadline) await sleep(10);
    if (!this.exited) {
      this.child.kill('SIGKILL');
      return false;
    }
    return this.exitText === 'status 0';
  }
  traceText() {
    return this.trace.map(l => `    ${this.name} ${l}`).join('\n');
  }
}

// A UCI engine. options: { Name: value } set when the engine lists the option.
export class UciEngine {
  constructor(name, command, options = {}) {
    this.name = name;
    this.options = options;
    this.unasked = []; // "bestmove" lines that came while none was due
    this.process = new EngineProcess(name, command, line => {
      if (line.startsWith('bestmove')) this.unasked.push(line);
    });
  }
  get protocol() {
    return 'UCI';
  }
  async start() {
    const p = this.process;
    const listed = new Set();
    const lister = line => {
      const m = /^option name (.+?) type /.exec(line);
      if (m) listed.add(m[1]);
      return line === 'uciok';
    };
    p.send('uci');
    if (!(await p.waitFor(lister, 10000)))
      throw new Error(`${this.name}: no uciok (${p.exitText ?? 'silent'})`);
    for (const [name, value] of Object.entries(this.options))
      if (listed.has(name)) p.send(`setoption name ${name} value ${value}`);
    this.ponder = String(this.options.Ponder) === 'true' && listed.has('Ponder');
    await this.ready();
  }
  async ready() {
    this.process.send('isready');
    if (!(await this.process.waitFor('readyok', 10000)))
      throw new Error(`${this.name}: no readyok (${this.process.exitText ?? 'silent'})`);
  }
  async newGame() {
    this.process.send('ucinewgame');
    await this.ready();
  }
}

// A CECP engine. settings: { cores, memory, ponder } sent when its features allow them.
export class CecpEngine {
  constructor(name, command, settings = {}) {
    this.name = name;
    this.settings = settings;
    this.unasked = []; // "move" lines that came while none was due
    this.claims = []; // result lines: "1-0 {White mates}"
    this.complaints = []; // "Illegal move" and "Error" lines
    this.pings = 0;
    this.process = new EngineProcess(name, command, line => {
      if (line.startsWith('move ')) this.unasked.push(line);
      else if (/^(1-0|0-1|1\/2-1\/2) \{/.test(line)) this.claims.push(line);
      else if (/^(Illegal move|Error)/.test(line)) this.complaints.push(line);
    });
  }
  get protocol() {
    return 'CECP';
  }
  async start() {
    const p = this.process;
    this.features = {};
    const reader = line => {
      if (!line.startsWith('feature ')) return false;
      for (const m of line.matchAll(/(\w+)\s*=\s*("[^"]*"|\S+)/g)) {
        const value = m[2].replace(/^"|"$/g, '');
        if (m[1] !== 'option') this.features[m[1]] = value;
        p.send(`accepted ${m[1]}`);
      }
      return this.features.done === '1';
    };
    p.send('xboard');
    p.send('protover 2');
    if (!(await p.waitFor(reader, 10000))) throw new Error(`${this.name}: no "feature done=1"`);
    if (this.features.ping !== '1') throw new Error(`${this.name}: the referee needs the ping feature`);
    this.usermove = this.features.usermove === '1';
    this.timeCommands = this.features.time !== '0';
    if (this.settings.memory && this.features.memory === '1') p.send(`memory ${this.settings.memory}`);
    if (this.settings.cores && this.features.smp === '1') p.send(`cores ${this.settings.cores}`);
    this.ponder = Boolean(this.settings.ponder);
    await this.sync();
  }
  // Every line the engine wrote before this call has been read when it returns.
  async sync() {
    const n = ++this.pings;
    this.process.send(`ping ${n}`);
    if (!(await this.process.waitFor(line => line === `pong ${n}`, 10000)))
      throw new Error(`${this.name}: no "pong ${n}" (${this.process.exitText ?? 'silent'})`);
  }
  moveCommand(text) {
    return this.usermove ? `usermove ${text}` : text;
  }
  // A new game at base+increment with the moves of an opening given in force mode.
  async newGame(baseMs, incMs, openingMoves) {
    const p = this.process;
    const seconds = Math.round(baseMs / 1000);
    p.send('new');
    p.send(`level 0 ${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')} ${incMs / 1000}`);
    p.send('post');
    p.send(this.ponder ? 'hard' : 'easy');
    p.send('force');
    for (const move of openingMoves) p.send(this.moveCommand(move));
    await this.sync();
  }
}

// The engines' starting and stopping, whatever the protocol.
export async function startEngine(engine) {
  await engine.start();
  return engine;
}

export function quitEngine(engine) {
  return engine.process.quit();
}

// ---------------------------------------------------------------------------------------------
// Machine stalls

// Run-queue waits of the threads of process pid, in ms by thread id: how long each was ready to run
// and got no processor (the second field of Linux's /proc/PID/task/TID/schedstat, in ns). Empty
// where the kernel does not tell.
function runQueueWaits(pid) {
  const waits = new Map();
  let tids = [];
  try {
    tids = fs.readdirSync(`/proc/${pid}/task`);
  } catch {
    return waits;
  }
  for (const tid of tids) {
    try {
      const fields = fs.readFileSync(`/proc/${pid}/task/${tid}/schedstat`, 'utf8').split(' ');
      waits.set(tid, Number(fields[1]) / 1e6);
    } catch {
      // the thread ended meanwhile
    }
  }
  return waits;
}

// The part of a move's time the machine is to blame for, not the engine: from construction to
// forgivenMs(), the longest run-queue wait of one engine thread plus that of the referee's own
// thread (which stamps the move's arrival). On a machine with a processor for every busy thread it
// is about 0, so the clock is as strict as the wall; on one loaded beyond its cores it keeps the
// scheduler's delays, hundreds of milliseconds at times, from deciding a game on time.
export class StallMeter {
  constructor(pid) {
    this.pid = pid;
    this.engine = runQueueWaits(pid);
    this.referee = runQueueWaits(process.pid).get(String(process.pid)) ?? 0;
  }
  forgivenMs() {
    let engine = 0;
    for (const [tid, wait] of runQueueWaits(this.pid)) engine = Math.max(engine, wait - (this.engine.get(tid) ?? 0));
    const referee = (runQueueWaits(process.pid).get(String(process.pid)) ?? 0) - this.referee;
    return Math.max(0, engine) + Math.max(0, referee);
  }
}

// ---------------------------------------------------------------------------------------------
// Games

// Plays one game. players: [white, black] engines of one protocol, already started. Returns
// { result, reason, plies, failure?, failureKind?, clocks, minClock: [w, b], ponderHits, ... }.
// failureKind: 'timeLoss', 'illegal', 'crash' (exit or hang), 'protocol'.
export async function playGame(players, opening, { baseMs, incMs, marginMs, maxPlies = 600 }) {
  const game = new Game(opening);
  const clock = [baseMs, baseMs]; // by colour index: 0 white, 1 black
  const r = { plies: 0, ponderHits: 0, ponderMisses: 0, minClock: [Infinity, Infinity], moveTimes: [[], []],
              stalls: [0, 0] }; // stalls: the longest forgiven in a move, by colour
  const fail = (kind, text, engine) => {
    if (r.failureKind) return;
    r.failureKind = kind;
    r.failure = text;
    r.failedEngine = engine?.name;
    r.position = game.fen();
    r.trace = players.map(p => p.process.traceText()).join('\n');
  };
  const cecp = players[0].protocol === 'CECP';
  const state = cecp ? { started: [false, false] } : { pondering: [null, null] };
  try {
    if (cecp) await Promise.all(players.map(p => p.newGame(baseMs, incMs, game.moves)));
    else await Promise.all(players.map(p => p.newGame()));
  } catch (e) {
    fail('crash', String(e.message ?? e));
  }
  let verdict = r.failureKind ? null : game.judge(maxPlies);
  while (!verdict && !r.failureKind) {
    const side = game.pos.turn === 'white' ? 0 : 1;
    const engine = players[side];
    const stray = players.find(p => p.unasked.length);
    if (stray) {
      fail('protocol', `${stray.name} sent "${stray.unasked[0]}" while no move was due`, stray);
      break;
    }
    const turn = cecp
      ? await cecpTurn(engine, side, game, clock, state)
      : await uciTurn(engine, side, game, clock, incMs, state, r);
    if (turn.error) {
      fail(turn.kind, turn.error, engine);
      break;
    }
    // A thread's wait is booked when it gets a processor again, so it may include time from before
    // the move: the stall is bounded by the move's time.
    const stall = Math.min(turn.stall.forgivenMs(), turn.arrived - turn.started);
    r.stalls[side] = Math.max(r.stalls[side], stall);
    const elapsed = turn.arrived - turn.started - stall;
    const before = clock[side];
    clock[side] -= elapsed;
    r.moveTimes[side].push(elapsed);
    r.minClock[side] = Math.min(r.minClock[side], clock[side]);
    if (clock[side] < -marginMs) {
      fail('timeLoss',
           `${engine.name} lost on time: ${elapsed.toFixed(1)} ms used (after ${stall.toFixed(1)} ms of ` +
             `machine stall) with ${before.toFixed(1)} ms on its clock ` +
           `(move ${turn.text}, ply ${game.moves.length + 1})`, engine);
      r.lostOnTime = engine.name;
      break;
    }
    clock[side] += incMs;
    const move = refereeMove(game.pos, turn.text);
    if (!move) {
      fail('illegal', `${engine.name} played "${turn.text}" in ${game.fen()}`, engine);
      break;
    }
    game.play(move);
    r.plies++;
    verdict = game.judge(maxPlies);
    if (!verdict && !cecp && turn.ponderText) {
      // The mover now ponders on its expected reply, as a GUI lets it.
      const reply = refereeMove(game.pos, turn.ponderText);
      if (!reply) {
        fail('illegal', `${engine.name} suggested ponder move "${turn.ponderText}" in ${game.fen()}`, engine);
        break;
      }
      const replyText = guiText(game.pos, reply);
      engine.process.send(`position fen ${START_FEN} moves ${[...game.moves, replyText].join(' ')}`);
      engine.process.send(`go ponder ${uciClock(clock, incMs)}`);
      state.pondering[side] = replyText;
    }
  }
  r.clocks = clock;
  await finishGame(players, verdict, state, cecp, fail, () => Boolean(r.failureKind));
  if (verdict) Object.assign(r, verdict);
  if (r.failureKind === 'timeLoss') {
    r.result = r.lostOnTime === players[0].name ? '0-1' : '1-0';
    r.reason = `${r.lostOnTime} lost on time`;
  } else if (r.failureKind) {
    r.result = '*';
    r.reason = r.failure;
  }
  r.pgn = tags => game.pgn({ ...tags, Result: r.result });
  r.openingPlies = game.openingPlies;
  return r;
}

// The clocks as sent: never negative (a clock within the margin below zero is sent as 0).
const uciClock = (clock, incMs) => {
  const [w, b] = clock.map(ms => Math.max(0, Math.round(ms)));
  return `wtime ${w} btime ${b} winc ${incMs} binc ${incMs}`;
};
const silence = (engine, p) => `${engine.name} ${p.exited ? 'exited: ' + p.exitText : 'hangs'}`;

// One UCI turn: { text, ponderText, started, arrived, stall } or { error, kind }.
async function uciTurn(engine, side, game, clock, incMs, state, r) {
  const p = engine.process;
  let started, stall;
  const predicted = state.pondering[side];
  if (predicted !== null) {
    state.pondering[side] = null;
    if (predicted === game.moves[game.moves.length - 1]) {
      r.ponderHits++;
      stall = new StallMeter(p.pid);
      started = p.send('ponderhit');
    } else {
      r.ponderMisses++;
      p.send('stop');
      if (!(await p.waitFor('bestmove', GRACE_MS)))
        return { kind: 'crash', error: `${silence(engine, p)} (no answer to "stop" while pondering)` };
    }
  }
  if (started === undefined) {
    p.send(`position fen ${START_FEN} moves ${game.moves.join(' ')}`);
    stall = new StallMeter(p.pid);
    started = p.send(`go ${uciClock(clock, incMs)}`);
  }
  const answer = await p.waitFor('bestmove', Math.max(0, clock[side]) + GRACE_MS);
  if (!answer) return { kind: 'crash', error: silence(engine, p) };
  const words = answer.line.split(' ');
  return {
    text: words[1],
    ponderText: engine.ponder && words[2] === 'ponder' ? words[3] : undefined,
    started,
    arrived: answer.at,
    stall,
  };
}

// One CECP turn: the clocks, the opponent's last move, "go" on the engine's first turn.
async function cecpTurn(engine, side, game, clock, state) {
  const p = engine.process;
  if (engine.timeCommands) {
    p.send(`time ${Math.max(0, Math.floor(clock[side] / 10))}`);
    p.send(`otim ${Math.max(0, Math.floor(clock[1 - side] / 10))}`);
  }
  let started;
  const stall = new StallMeter(p.pid);
  const last = game.moves.length > game.openingPlies ? game.moves[game.moves.length - 1] : null;
  if (last) started = p.send(engine.moveCommand(last));
  if (!state.started[side]) {
    state.started[side] = true;
    started = p.send('go');
  }
  const answer = await p.waitFor('move ', Math.max(0, clock[side]) + GRACE_MS);
  if (!answer) return { kind: 'crash', error: silence(engine, p) };
  if (engine.complaints.length) return { kind: 'protocol', error: `${engine.name}: "${engine.complaints[0]}"` };
  return { text: answer.line.slice(5).trim(), started, arrived: answer.at, stall };
}

// Stops pondering, tells the engines the game is over, and checks what they said meanwhile.
async function finishGame(players, verdict, state, cecp, fail, failed) {
  const alive = players.filter(p => !p.process.exited);
  if (cecp) {
    const final = verdict ? `${verdict.result} {${verdict.reason}}` : '*';
    for (const p of alive) p.process.send('force');
    for (const p of alive) p.process.send(`result ${final}`);
    try {
      await Promise.all(alive.map(p => p.sync()));
    } catch (e) {
      fail('crash', String(e.message ?? e));
    }
    for (const p of players) {
      for (const claim of p.claims)
        if (!verdict || !claim.startsWith(verdict.result + ' '))
          fail('protocol', `${p.name} claimed "${claim}", the referee has ${verdict?.result ?? 'no result'}`, p);
      if (p.complaints.length) fail('protocol', `${p.name}: "${p.complaints[0]}"`, p);
      p.claims.length = 0;
      p.complaints.length = 0;
    }
  } else {
    for (let side = 0; side < 2; side++) {
      const p = players[side];
      if (state.pondering[side] === null || p.process.exited) continue;
      p.process.send('stop');
      if (!(await p.process.waitFor('bestmove', GRACE_MS)))
        fail('crash', `${p.name} did not answer "stop" after the game`, p);
      state.pondering[side] = null;
    }
  }
  // A search still running after a failure (a hang, a time loss) is stopped before the next game.
  if (!cecp && failed())
    for (const p of alive)
      if (!p.process.exited) {
        p.process.send('stop');
        try {
          await p.ready();
        } catch (e) {
          fail('crash', String(e.message ?? e), p);
        }
      }
  const stray = players.find(p => p.unasked.length);
  if (stray) fail('protocol', `${stray.name} sent "${stray.unasked[0]}" while no move was due`, stray);
  for (const p of players) p.unasked.length = 0;
  const dead = players.find(p => p.process.exited);
  if (dead) fail('crash', `${dead.name} exited: ${dead.process.exitText}`, dead);
}

// ---------------------------------------------------------------------------------------------
// Scores

// Logistic Elo difference from a score: p = (W + D/2) / N, Elo(p) = -400 log10(1/p - 1).
// The per-game score s is 1, 1/2 or 0; its variance is
//   var = (W (1 - p)^2 + D (1/2 - p)^2 + L p^2) / N,
// the score's standard error is sqrt(var / N), and the 95% interval of the score is
// p ± 1.96 sqrt(var / N). The margin is half the width of that interval mapped through Elo(),
// { elo, margin, low, high } (Infinity when the score is 0 or 1).
export function eloEstimate(wins, draws, losses) {
  const n = wins + draws + losses;
  const p = (wins + draws / 2) / n;
  const variance = (wins * (1 - p) ** 2 + draws * (0.5 - p) ** 2 + losses * p ** 2) / n;
  const se = Math.sqrt(variance / n);
  const elo = x => (x <= 0 ? -Infinity : x >= 1 ? Infinity : -400 * Math.log10(1 / x - 1));
  const low = elo(p - 1.96 * se);
  const high = elo(p + 1.96 * se);
  return { score: p, elo: elo(p), low, high, margin: (high - low) / 2 };
}

// The script's command line: the words that are not flags or flag values, and a flag reader
// (--name value) with a fallback.
export function commandLine(args) {
  const positional = args.filter((a, i) => !a.startsWith('--') && !args[i - 1]?.startsWith('--'));
  const flag = (name, fallback) => {
    const i = args.indexOf(`--${name}`);
    return i >= 0 ? args[i + 1] : fallback;
  };
  return { positional, flag };
}
