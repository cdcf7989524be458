# Shared by the set-up scripts (sourced, not run).

# archivy_debianu: the Debian archive URIs this machine's apt already uses, entries that
# carry the machine's own release (not -security/-updates), in the order apt sees them, one
# per line. Scripts that fetch from another release of Debian use the same archive, so that
# they reach whatever this network reaches and nothing else.
archivy_debianu() {
  local f codename
  # shellcheck disable=SC1091
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  {
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -r "$f" ] || continue
      # deb822: blank-line separated stanzas with URIs: and Suites: fields.
      awk -v cn="$codename" '
        function flush() { if (ok) for (i = 1; i <= nu; i++) print u[i]; nu = 0; ok = 0 }
        /^[[:space:]]*$/ { flush(); next }
        /^[[:space:]]*#/ { next }
        tolower($1) == "uris:"   { for (i = 2; i <= NF; i++) u[++nu] = $i }
        tolower($1) == "suites:" { for (i = 2; i <= NF; i++) if ($i == cn) ok = 1 }
        tolower($1) == "enabled:" && tolower($2) == "no" { ok = -1e9 }
        END { flush() }' "$f"
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -r "$f" ] || continue
      sed -E 's/\[[^]]*\]//' "$f" | awk -v cn="$codename" '$1 ~ /^deb(-src)?$/ && $3 == cn { print $2 }'
    done
  } | awk '{ sub(/\/$/, ""); if (!seen[$0]++) print }'
}
