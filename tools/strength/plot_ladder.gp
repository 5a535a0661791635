# The UCI_Elo calibration as a picture: each measured level's rating with its 95% error bar
# (tools/strength/ladder.py fit RESULTS --data FILE) and the mapping the engine ships (the
# calibration points, joined as the engine interpolates them).
#
#   gnuplot -e "data='ladder.dat'; out='doc/strength_calibration.png'" tools/strength/plot_ladder.gp
set terminal pngcairo size 800,600 font ",11"
set output out
set title "UCI\\_Elo calibration at 10+0.1 (Fairy-Max 5.0b taken as 2000)"
set xlabel "level (the knob: node budget, margin and lines to choose from)"
set ylabel "measured rating"
set key top left
set grid
plot data using 1:2:3 title "measured, 95% error bar" with yerrorbars pt 7 lc rgb "#1f77b4", \
     data using 1:4 title "shipped mapping (setting = rating)" with lines lw 2 lc rgb "#d62728"
