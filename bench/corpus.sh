# Sourced by the benchmark scripts: makes the benchmark tree once into $CORPUS (COUNT workbooks,
# samples beside it) and the same tree ten times over as hard links, and sets $small and $large.
# Needs HERE (the bench folder), CORPUS and COUNT.
small="$CORPUS/tree-$COUNT"
if [ ! -f "$small.done" ]; then
  rm -rf "$small" "$CORPUS/samples"
  python3 "$HERE/make_corpus.py" "$small" --count "$COUNT" --samples "$CORPUS/samples"
  touch "$small.done"
fi
large="$CORPUS/tree-$((COUNT * 10))"
if [ ! -f "$large.done" ]; then
  rm -rf "$large"
  mkdir -p "$large"
  for i in 0 1 2 3 4 5 6 7 8 9; do cp -al "$small" "$large/copy$i"; done
  touch "$large.done"
fi
