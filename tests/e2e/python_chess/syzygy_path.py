"""python-chess clears "SyzygyPath" with an empty value ("setoption name SyzygyPath value "): the
engine must unload its tables, as it does for "<empty>".

Usage: syzygy_path.py ENGINE TABLE_FOLDER. Exits 0 when the tables were loaded and then unloaded,
1 when not, 77 when python-chess cannot be imported.
"""

import sys

try:
    import chess
    import chess.engine
except ImportError:
    sys.exit(77)

engine_path, tables = sys.argv[1], sys.argv[2]
# Queen against rook: a four-man position, ranked by the tables at the root when they are loaded.
KQ_KR = chess.Board("8/8/8/4k3/8/8/3QK3/7r w - - 0 1")


def tbhits(engine):
    return engine.analyse(KQ_KR, chess.engine.Limit(depth=6)).get("tbhits", 0)


with chess.engine.SimpleEngine.popen_uci(engine_path, timeout=30) as engine:
    before = tbhits(engine)
    engine.configure({"SyzygyPath": tables})
    loaded = tbhits(engine)
    engine.configure({"SyzygyPath": ""})
    unloaded = tbhits(engine)

print(f"tbhits: before {before}, with the tables {loaded}, after the empty path {unloaded}")
sys.exit(0 if before == 0 and loaded > 0 and unloaded == 0 else 1)
