#!/usr/bin/env bash
# Seconds the Node compiler alone takes for one main.typ (the floor of a
# PDF book export): bench/pdf_node_speed.sh <work folder holding main.typ>
# Without a folder it compiles a one-line document (the ctest entry that
# keeps the script alive).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -eq 0 ]; then
  tiny=$(mktemp -d)
  trap 'rm -rf "$tiny"' EXIT
  printf '= Uji\n\nSatu halaman.\n' >"$tiny/main.typ"
  set -- "$tiny"
fi
dir=$(cd "$1" && pwd)
node -e '
const fs=require("fs");const {spawn}=require("child_process");
const t0=process.hrtime.bigint();
const p=spawn("node",[process.argv[1]+"/tools/typst/typst_serve.mjs",process.argv[2]]);
let out=Buffer.alloc(0);
p.stdout.on("data",d=>{out=Buffer.concat([out,d]);const nl=out.indexOf(10);if(nl<0)return;
  const [k,n]=out.subarray(0,nl).toString().split(" ");
  if(out.length>=nl+1+Number(n)){const s=Number(process.hrtime.bigint()-t0)/1e9;
    console.log(`${k} ${Number(n)} bytes in ${s.toFixed(2)} s`);p.stdin.end();}});
const s=fs.readFileSync(process.argv[2]+"/main.typ");p.stdin.write(`compile ${s.length}\n`);p.stdin.write(s);
' "$here" "$dir"
