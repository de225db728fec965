#!/usr/bin/env bash
# deploy/kubernetes/vantorel-indexed-job.yaml is an Indexed Job whose pod K runs shard K of N with N
# its completions, whose $(NAME) references all resolve, whose paths lie on its volumes, and whose
# failure handling the API server accepts; deploy/container/Containerfile installs the package
# that cpack makes and runs the program the Job names. (No cluster or container engine here: the
# files are read, not run.)
# usage: kubernetes_test.sh SOURCE_DIR
set -euo pipefail
src="$(realpath "$1")"
source "$src/tests/deploy/lib.sh"

"$py" -c 'import yaml' 2>/dev/null || {
  [ "${CI:-}" = true ] && fail "python3-yaml is missing (scripts/setup.sh installs it)"
  echo "SKIP: python3-yaml is missing"
  exit 77
}

"$py" - "$src" <<'EOF'
import fnmatch
import posixpath
import re
import sys

import yaml

src = sys.argv[1]
problems = []


def check(condition, message):
    if not condition:
        problems.append(message)
    return condition


with open(f"{src}/deploy/kubernetes/vantorel-indexed-job.yaml") as f:
    documents = [d for d in yaml.safe_load_all(f) if d is not None]
jobs = [d for d in documents if d.get("kind") == "Job"]
if not check(len(jobs) == 1, f"{len(jobs)} Jobs in the manifest"):
    sys.exit("\n".join(problems))
job = jobs[0]
job_body = job["spec"]
pod = job_body["template"]["spec"]

check(job.get("apiVersion") == "batch/v1", f"the Job's apiVersion is {job.get('apiVersion')}")
check(job_body.get("completionMode") == "Indexed", "the Job is not Indexed")
completions = job_body.get("completions")
check(isinstance(completions, int) and completions >= 1, f"completions {completions!r}")
parallelism = job_body.get("parallelism", 1)
check(isinstance(parallelism, int) and 1 <= parallelism <= completions,
      f"parallelism {parallelism!r} for {completions} completions")
# The API server refuses these with any other restart policy.
if "backoffLimitPerIndex" in job_body or "podFailurePolicy" in job_body:
    check(pod.get("restartPolicy") == "Never",
          f"restartPolicy {pod.get('restartPolicy')} with backoffLimitPerIndex or podFailurePolicy")
else:
    check(pod.get("restartPolicy") in ("Never", "OnFailure"), f"restartPolicy {pod.get('restartPolicy')}")

containers = {c["name"]: c for c in pod["containers"]}
runs = [c for c in pod["containers"] if "vantorel-cli" in (c.get("command") or [])[:1] + (c.get("args") or [])[:1]]
if not check(len(runs) == 1, "no container (or more than one) runs vantorel-cli"):
    sys.exit("\n".join(problems))
main = runs[0]
words = (main.get("command") or []) + (main.get("args") or [])


def option(name):
    if name not in words:
        return None
    i = words.index(name)
    return words[i + 1] if i + 1 < len(words) else None


# Pod K takes shard K of N, N the completions.
shard = option("--shard")
match = re.fullmatch(r"\$\(JOB_COMPLETION_INDEX\)/(\d+)", shard or "")
if check(match, f"--shard is {shard!r}, not $(JOB_COMPLETION_INDEX)/N"):
    check(int(match.group(1)) == completions, f"--shard .../{match.group(1)} but completions {completions}")
check("--skip-existing" in words, "no --skip-existing: a pod tried again would redo its whole shard")
for needed in ("--files-from", "--base", "-o", "--report-jsonl"):
    check(option(needed), f"no {needed}")

# Every $(NAME) is a variable of the container (or the index, which Kubernetes adds): an unknown one
# would reach the program as the text "$(NAME)".
defined = {e["name"] for e in main.get("env", [])} | {"JOB_COMPLETION_INDEX"}
for word in words:
    for name in re.findall(r"\$\((\w+)\)", word):
        check(name in defined, f"{word!r} names $({name}), which the container does not define")
for e in main.get("env", []):
    ref = e.get("valueFrom", {}).get("resourceFieldRef")
    if ref:
        check(ref.get("containerName", main["name"]) == main["name"], f"{e['name']} reads another container's resources")
        check(ref["resource"].split(".", 1)[0] in ("limits", "requests") and
              ref["resource"].split(".", 1)[1] in main.get("resources", {}).get(ref["resource"].split(".", 1)[0], {}),
              f"{e['name']} reads {ref['resource']}, which the container does not set")

# The paths lie on the mounted volumes; what is written, on a writable one; each mount has a volume.
volumes = {v["name"]: v for v in pod.get("volumes", [])}
mounts = main.get("volumeMounts", [])
for m in mounts:
    check(m["name"] in volumes, f"the mount {m['mountPath']} names no volume {m['name']}")


def mount_of(path):
    found = [m for m in mounts if path == m["mountPath"] or path.startswith(m["mountPath"].rstrip("/") + "/")]
    return max(found, key=lambda m: len(m["mountPath"])) if found else None


for name, writes in (("--files-from", False), ("--base", False), ("-o", True), ("--report-jsonl", True),
                     ("--profile", False)):
    path = option(name)
    if path is None:
        continue
    m = mount_of(path)
    if check(m, f"{name} {path} is on no volume"):
        if writes:
            check(not m.get("readOnly"), f"{name} {path} is on the read-only mount {m['mountPath']}")
            volume = volumes.get(m["name"], {})
            check("persistentVolumeClaim" in volume, f"{name} {path} is not on a persistent volume")
# The folders written into exist before the program starts (it makes neither).
made = " ".join(" ".join(c.get("command", []) + c.get("args", [])) for c in pod.get("initContainers", []))
for name in ("-o", "--report-jsonl"):
    folder = option(name) if name == "-o" else posixpath.dirname(option(name) or "")
    check(folder and folder in made.split(), f"no init container makes {folder}")

# The failure policy names the container, and a status 2 (could not run) is not tried again.
for rule in job_body.get("podFailurePolicy", {}).get("rules", []):
    codes = rule.get("onExitCodes")
    if codes:
        check(codes.get("containerName") in containers, f"podFailurePolicy names {codes.get('containerName')}")
        check(not (codes["operator"] == "In" and 2 in codes["values"]) or rule["action"] in ("FailIndex", "FailJob"),
              "status 2 is tried again")

# Claims named by the Job exist in the manifest or are documented as made beforehand.
text = open(f"{src}/deploy/kubernetes/vantorel-indexed-job.yaml").read()
claims = {d["metadata"]["name"] for d in documents if d.get("kind") == "PersistentVolumeClaim"}
for v in volumes.values():
    claim = v.get("persistentVolumeClaim", {}).get("claimName")
    if claim:
        check(claim in claims or f'"{claim}"' in text, f"the claim {claim} is neither in the manifest nor described")

# The image: the Containerfile installs the package file that cpack makes, and the program is there.
instructions = []
with open(f"{src}/deploy/container/Containerfile") as f:
    line = ""
    for raw in f:
        raw = raw.rstrip("\n")
        if not line and (not raw.strip() or raw.lstrip().startswith("#")):
            continue
        line += raw.rstrip("\\") + " "
        if not raw.endswith("\\"):
            instructions.append(line.split(None, 1))
            line = ""
known = {"FROM", "RUN", "CMD", "LABEL", "EXPOSE", "ENV", "ADD", "COPY", "ENTRYPOINT", "VOLUME", "USER",
         "WORKDIR", "ARG", "ONBUILD", "STOPSIGNAL", "HEALTHCHECK", "SHELL"}
for word, *_ in instructions:
    check(word.upper() in known, f"Containerfile: unknown instruction {word}")
check(instructions and instructions[0][0] == "FROM" and re.search(r"debian:12\b|bookworm", instructions[0][1]),
      "Containerfile: not FROM Debian 12")
cmake = open(f"{src}/CMakeLists.txt").read()
package = re.search(r"set\(CPACK_PACKAGE_NAME (\S+)\)", cmake).group(1)
version = re.search(r"project\(\w+ VERSION (\S+)", cmake).group(1)
deb = f"{package}_{version}_amd64.deb"  # cpack's DEB-DEFAULT file name
copies = [i[1].split() for i in instructions if i[0] in ("COPY", "ADD")]
check(any(fnmatch.fnmatch(deb, posixpath.basename(c[0])) for c in copies), f"Containerfile copies no {deb}")
installs = " ".join(i[1] for i in instructions if i[0] == "RUN")
check(re.search(r"apt-get install .*\.deb", installs), "Containerfile installs no .deb with apt-get")
entry = [i[1] for i in instructions if i[0] == "ENTRYPOINT"]
check(main.get("command", ["?"])[0] == "vantorel-cli" or (entry and "vantorel-cli" in entry[-1]),
      "the Job's container runs no vantorel-cli of the image")

for p in problems:
    print(f"FAIL: {p}", file=sys.stderr)
sys.exit(1 if problems else 0)
EOF
say "passed"
