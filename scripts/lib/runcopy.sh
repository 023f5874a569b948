# The run copy of a project, for scripts to source: the project as scripts/run
# serves it against its simulated PLC park, the folder given left unchanged.

# make_run_copy PROJECT-FOLDER INI-FOLDER: copies the project into the INI
# folder (emptied first). RUVI_PARK (default 127.0.0) is the loopback range of
# the park: every address 127.0.0.N in the copy's INI files becomes
# $RUVI_PARK.N, so that two parks run side by side. When the project holds a
# plcsim.ini, [General] ISOonTCPPort of the project file becomes the park's
# port and the stations' ping is turned off: the simulated PLCs on loopback
# always answer, and ping needs CAP_NET_RAW.
make_run_copy() {
  local project=$1 ini=$2 net=${RUVI_PARK:-127.0.0}
  if ! [[ $net =~ ^127\.[0-9]{1,3}\.[0-9]{1,3}$ ]]; then
    echo "RUVI_PARK=$net is no loopback range such as 127.0.9" >&2
    return 1
  fi
  rm -rf "$ini"
  mkdir -p "$ini"
  cp -r "$project/." "$ini/"
  local files
  mapfile -t files < <(find "$ini" -maxdepth 1 -type f -iname '*.ini')
  [ ${#files[@]} -gt 0 ] || return 0
  sed -i "s/^\([A-Za-z]*=\)127\.0\.0\.\([0-9]\{1,3\}\)\(\r\?\)\$/\1$net.\2\3/" "${files[@]}"

  local park root port
  park=$(find "$ini" -maxdepth 1 -type f -name plcsim.ini)
  root=$(find "$ini" -maxdepth 1 -type f -iname tagserver.ini | head -n 1)
  [ -n "$park" ] && [ -n "$root" ] || return 0
  port=$(awk -F= '/^\[/ { park = ($0 ~ /^\[Park\]/) }
    park && $1 == "Port" { sub(/\r$/, "", $2); print $2; exit }' "$park")
  port=${port:-102}
  # The key right after the [General] line, any other one dropped; a new
  # [General] first when the file has none.
  grep -qi '^\[general\]' "$root" || printf '[General]\r\n\r\n' | cat - "$root" > "$root.new"
  [ -f "$root.new" ] && mv "$root.new" "$root"
  awk -v key="ISOonTCPPort=$port" '
    /^\[/ { general = (tolower($0) ~ /^\[general\]\r?$/) }
    general && /^\[/ { print; print key "\r"; next }
    general && tolower($0) ~ /^isoontcpport[ \t]*=/ { next }
    { print }
  ' "$root" > "$root.new" && mv "$root.new" "$root"
  sed -i 's/^PingEnabled=1\(\r\?\)$/PingEnabled=0\1/I' "${files[@]}"
}
