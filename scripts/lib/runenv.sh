# The environment of the demo's run folder, for scripts to source: the
# override variables that point the servers and their clients at the folder
# instead of the installation's places. scripts/run writes it to <run>/env
# for clients in other shells; the editor's log items follow TAGSERVER_ROOT.

# run_environment RUN: prints one "export NAME=VALUE" line per variable.
run_environment() {
  local run=$1
  printf 'export %s=%q\n' \
    TOVCOM_ROOT "$run" TAGSERVER_ROOT "$run" \
    TOVCOM_PIPE "$run/Tovcom" RUVI_OPC_SOCKET "$run/opc.sock" \
    RUVI_OPC_REGISTRATION "$run/opc-servers.ini" \
    RUVI_REGISTRY_HKLM "$run/registry.ini" RUVI_REGISTRY_HKCU "$run/registry-user.ini"
}
