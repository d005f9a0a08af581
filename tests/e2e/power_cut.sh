#!/bin/sh
# Run inside a mount namespace of its own (unshare -m). The upgrade on a copy of a file system
# image (ext4, xfs or btrfs) is killed before call N; the image is then copied as the device holds
# it, before anything else is written back, which is what a power cut leaves. The copy is checked,
# mounted, given the .new files again and upgraded once more; its game directory ends in
# WORK/after.
# A disk may also keep a file's length but not its data. Where a temporary file was longer than
# the checked copy holds of it, or is absent from it, a copy of that gets the length back, the
# range that never reached the disk reading as zeros, and is upgraded the same way into
# WORK/zeroed-after. WORK/zeroed names the ranges.
# With N = 0 the run is whole, and tells its calls in WORK/report.
#   power_cut.sh TYPE BASE_IMAGE WORK N FAULTY QUELBRA SHIPPED
set -e
type=$1 base=$2 work=$3 n=$4 faulty=$5 quelbra=$6 shipped=$7

# A long commit interval: only what the program itself flushes reaches the image in time. XFS
# has no such option; it forces its log to the disk every 30 s. Copies of an XFS image share its
# UUID, which XFS mounts only with nouuid; copies of a Btrfs image share its fsid, which the
# kernel takes for one file system on several devices: each image is unmounted before the next
# one is mounted.
case $type in
  xfs) options=loop,nouuid run_options=loop,nouuid ;;
  *) options=loop run_options=loop,commit=600 ;;
esac

# Checks the image as the next boot finds it, after its journal or log is replayed, and mounts it.
#   restore IMAGE MOUNT_POINT CHECK_OUTPUT
restore() {
  status=0
  case $type in
    ext4) e2fsck -fy "$1" >"$3" 2>&1 || status=$? ;;
    xfs)
      # Only a mount replays the log; xfs_repair refuses an image whose log is dirty.
      mount -o "$options" "$1" "$2"
      umount "$2"
      xfs_repair -n "$1" >"$3" 2>&1 || status=$?
      ;;
    btrfs) btrfs check --readonly "$1" >"$3" 2>&1 || status=$? ;;
  esac
  # e2fsck ends with 1 where it mended something, as after a journal replay.
  [ "$status" -eq 0 ] || { [ "$type" = ext4 ] && [ "$status" -eq 1 ]; } || {
    echo "checking the $type image: $status"
    cat "$3"
    exit 3
  }
  mount -o "$options" "$1" "$2"
}

# The temporary files of the live list that hold less of their data on the mounted copy: name,
# length there and length written. Under the same name the copy may hold another file, the one
# that a rename or an exchange replaced; and where the name is absent, another file there may
# have the number that the temporary file was given. Neither is the temporary file.
#   unflushed GAME_DIRECTORY
unflushed() {
  while read -r name length inode; do
    if [ -f "$1/$name" ]; then
      [ "$(stat -c %i "$1/$name")" = "$inode" ] || continue
      held=$(stat -c %s "$1/$name")
    else
      [ -z "$(find "$1" -inum "$inode")" ] || continue
      held=0
    fi
    if [ "$held" -lt "$length" ]; then echo "$name $held $length"; fi
  done <"$work/temporary-files"
}

# Gives the mounted copy's game directory the .new files again, upgrades it and keeps the result.
#   rerun MOUNT_POINT OUTPUT AFTER
rerun() {
  cp "$shipped"/*.new "$1/game/"
  (cd "$1/game" && "$quelbra" --yes --from=4.4a >"$2" 2>&1) || true
  cp -a "$1/game" "$3"
  umount "$1"
}

mkdir -p "$work/run" "$work/cut"
cp --sparse=always "$base" "$work/run.img"
mount -o "$run_options" "$work/run.img" "$work/run"
if [ "$n" -eq 0 ]; then
  (cd "$work/run/game" && QUELBRA_CALL_REPORT="$work/report" "$faulty" --yes --from=4.4a >"$work/whole.out" 2>&1)
  umount "$work/run"
  exit 0
fi
# The shell's own word on the killed run is no news.
{ (cd "$work/run/game" && QUELBRA_KILL_AT=$n "$faulty" --yes --from=4.4a >"$work/killed.out" 2>&1) || true; } 2>/dev/null
device=$(findmnt -n -o SOURCE "$work/run")
while [ "$(awk '{print $1 + $2}' "/sys/block/${device#/dev/}/inflight")" != 0 ]; do sleep 0.001; done
cp --sparse=always "$work/run.img" "$work/cut.img"
# The temporary files as the program last saw them: name, length and inode.
(cd "$work/run/game" && for name in *.tmp; do
  if [ -f "$name" ]; then stat -c '%n %s %i' "$name"; fi
done) >"$work/temporary-files"
umount "$work/run"
rm -f "$work/run.img"

restore "$work/cut.img" "$work/cut" "$work/check.out"
unflushed "$work/cut/game" >"$work/unflushed"
if [ -s "$work/unflushed" ]; then
  umount "$work/cut"
  cp --sparse=always "$work/cut.img" "$work/zeroed.img"
  mount -o "$options" "$work/cut.img" "$work/cut"
fi
rerun "$work/cut" "$work/rerun.out" "$work/after"
rm -f "$work/cut.img"

if [ -s "$work/unflushed" ]; then
  mkdir -p "$work/zeroed-cut"
  mount -o "$options" "$work/zeroed.img" "$work/zeroed-cut"
  while read -r name held length; do
    truncate -s "$length" "$work/zeroed-cut/game/$name"
    echo "$name: bytes $held to $length zeros" >>"$work/zeroed"
  done <"$work/unflushed"
  rerun "$work/zeroed-cut" "$work/zeroed-rerun.out" "$work/zeroed-after"
  rm -f "$work/zeroed.img"
fi
