# The win-rate model's calibration as a picture: predicted against observed win and loss rates in
# the ten score bins of tools/wdl/fit_wdl.py's calibration.dat (held-out games).
#
#   gnuplot -e "data='DIR/calibration.dat'; out='doc/wdl_calibration.png'" tools/wdl/plot_wdl.gp
set terminal pngcairo size 800,600 font ",11"
set output out
set title "UCI\\_ShowWDL: predicted against observed (held-out self-play games)"
set xlabel "predicted rate"
set ylabel "observed rate"
set xrange [0:1]
set yrange [0:1]
set key top left
set grid
plot x title "perfect calibration" with lines lc rgb "gray", \
     data using 5:6 title "win, per score bin" with linespoints pt 7 lc rgb "#1f77b4", \
     data using 7:8 title "loss, per score bin" with linespoints pt 5 lc rgb "#d62728"
