#!/bin/sh
# Run inside a mount namespace of its own (unshare -m). The upgrade on a copy of an ext4 image is
# killed before call N; the image is then copied as the device holds it, before anything else
# is written back, which is what a power cut leaves. The copy is checked, mounted, given the
# .new files again and upgraded once more; its game directory ends in AFTER.
#   power_cut.sh BASE_IMAGE WORK N FAULTY QUELBRA SHIPPED AFTER
set -e
base=$1 work=$2 n=$3 faulty=$4 quelbra=$5 shipped=$6 after=$7
mkdir -p "$work/run" "$work/cut"
cp --sparse=always "$base" "$work/run.img"
# A long commit interval: only what the program itself flushes reaches the image in time.
mount -o loop,commit=600 "$work/run.img" "$work/run"
(cd "$work/run/game" && QUELBRA_KILL_AT=$n "$faulty" --yes --from=4.4a >"$work/killed.out" 2>&1) || true
device=$(findmnt -n -o SOURCE "$work/run")
while [ "$(awk '{print $1 + $2}' "/sys/block/${device#/dev/}/inflight")" != 0 ]; do sleep 0.001; done
cp --sparse=always "$work/run.img" "$work/cut.img"
umount "$work/run"
status=0
e2fsck -fy "$work/cut.img" >"$work/fsck.out" 2>&1 || status=$?
[ "$status" -le 1 ] || { echo "e2fsck: $status"; cat "$work/fsck.out"; exit 3; }
mount -o loop "$work/cut.img" "$work/cut"
cp "$shipped"/*.new "$work/cut/game/"
(cd "$work/cut/game" && "$quelbra" --yes --from=4.4a >"$work/rerun.out" 2>&1) || true
cp -a "$work/cut/game" "$after"
umount "$work/cut"
rm -f "$work/run.img" "$work/cut.img"
