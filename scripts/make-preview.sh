#!/usr/bin/env bash
# Draws preview.png, the still picture the program shows when there is no camera: a landscape of
# gradients, hard-edged shapes and lettering, so that every stage has edges to find.
set -euo pipefail
cd "$(dirname "$0")/.."
convert -size 640x480 \
    gradient:'#1d2b64-#f8a46b' \
    \( -size 640x170 gradient:'#2b5876-#0b1a2e' \) -geometry +0+310 -composite \
    -fill '#ffd66b' -draw 'circle 455,250 455,205' \
    -fill '#3a2d4f' -draw 'polygon 0,320 90,215 170,275 260,160 365,290 430,240 520,300 640,220 640,320' \
    -fill '#241b33' -draw 'polygon 0,320 60,280 140,310 230,255 320,315 0,320' \
    -fill '#ffb347' -draw 'rectangle 400,318 510,323' -draw 'rectangle 420,332 490,336' \
    -fill '#e8eef7' -draw 'polygon 250,395 300,395 330,372 245,372' \
    -fill '#c0392b' -draw 'polygon 287,370 287,300 330,366' \
    -fill '#f4f1de' -draw 'polygon 283,370 283,310 250,366' \
    -fill '#0d0d0d' -stroke '#f4f1de' -strokewidth 2 -draw 'rectangle 34,34 210,104' \
    -stroke none -fill '#f4f1de' -font DejaVu-Sans-Bold -pointsize 34 -draw "text 48,82 'EdgeInk'" \
    -fill '#9ad0ec' -font DejaVu-Sans -pointsize 16 -draw "text 48,130 'grey . sobel . effect'" \
    -strip -depth 8 -type TrueColor preview.png
echo "preview.png"
