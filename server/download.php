<?php
// Batch endpoint of a Quarnel update server.
//
// The launcher POSTs the form field `files`: the bzip2 compression of a list of names joined by
// "*" (each a game path followed by ".bz2", "/" or "\" between folders). The answer is the listed
// .bz2 files of this folder back to back, in the listed order, with nothing between them. Where a
// listed file is absent the answer goes on with "Missing <name>" and ends there.
//
// Nothing else may reach the body: no notices, no buffering layers, no compression.

ini_set('display_errors', '0');
ini_set('zlib.output_compression', '0');
while (ob_get_level() > 0) {
    ob_end_clean();
}
set_time_limit(0);
header_remove('X-Powered-By');

if (($_SERVER['REQUEST_METHOD'] ?? '') !== 'POST') {
    http_response_code(405);
    header('Allow: POST');
    header('Content-Type: text/plain; charset=utf-8');
    echo "This is the batch download endpoint of a Quarnel update server; the launcher POSTs to it.\n";
    exit;
}

function refuse($status, $text)
{
    http_response_code($status);
    header('Content-Type: text/plain; charset=utf-8');
    echo $text, "\n";
    exit;
}

if (!isset($_POST['files']) || !is_string($_POST['files'])) {
    refuse(400, 'The form field "files" is missing.');
}
if (!function_exists('bzdecompress')) {
    refuse(500, "PHP's bz2 extension is not installed on this server.");
}
$list = bzdecompress($_POST['files']);
if (!is_string($list)) {
    refuse(400, 'The form field "files" is not bzip2 data.');
}

// A name this folder may serve: a relative path to a .bz2 file that stays inside this folder.
// Returns the path to open, or null.
function servedPath($name)
{
    if ($name === '' || strpos($name, "\0") !== false) {
        return null;
    }
    $rel = str_replace('\\', '/', $name);
    if ($rel[0] === '/' || preg_match('/^[A-Za-z]:/', $rel) || substr($rel, -4) !== '.bz2') {
        return null;
    }
    foreach (explode('/', $rel) as $part) {
        if ($part === '' || $part === '.' || $part === '..') {
            return null;
        }
    }
    $path = __DIR__ . '/' . $rel;
    return is_file($path) && is_readable($path) ? $path : null;
}

// Announce the length when every stream can be measured beforehand, so that a client notices an
// answer that ends early.
$names = explode('*', $list);
$plan = array();
$length = 0;
foreach ($names as $name) {
    $path = servedPath($name);
    if ($path === null) {
        $plan[] = array($name, null, 0);
        $length += strlen('Missing ' . $name);
        break;
    }
    $size = filesize($path);
    if ($size === false) {
        $plan[] = array($name, null, 0);
        $length += strlen('Missing ' . $name);
        break;
    }
    $plan[] = array($name, $path, $size);
    $length += $size;
}

header('Content-Type: application/octet-stream');
header('Content-Length: ' . $length);
header('Cache-Control: no-store');

foreach ($plan as list($name, $path, $size)) {
    $in = $path === null ? false : fopen($path, 'rb');
    if ($in === false) {
        echo 'Missing ', $name;
        break;
    }
    // Copy in pieces; a file that changed size since it was measured ends the answer short, which
    // the client sees as a broken transfer rather than as wrong data.
    $left = $size;
    while ($left > 0 && !feof($in)) {
        $piece = fread($in, min(65536, $left));
        if ($piece === false || $piece === '') {
            break;
        }
        echo $piece;
        flush();
        $left -= strlen($piece);
    }
    fclose($in);
    if ($left > 0) {
        exit;
    }
}
