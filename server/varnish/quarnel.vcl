# Varnish in front of a folder that quarnel-publish wrote. Include it after your backend:
#
#   vcl 4.1;
#   backend origin { .host = "127.0.0.1"; .port = "8080"; }
#   include "/usr/share/quarnel/quarnel.vcl";
#
# The list, its signature, the patch list and the mirror list change at every publish under
# the same names: they are always asked of the origin, which answers the launcher's conditional
# request with 304 (the start that costs a few hundred bytes). Everything else may be kept; the
# .bz2 files that keep their name when their content changes are asked past the cache by a
# launcher whose file failed its digest (Cache-Control: no-cache), and the fresh copy replaces
# the old one in the cache.

sub vcl_recv {
    if (req.url ~ "/(files\.xml(\.gz|\.sig)?|patches\.xml(\.sig)?|mirrors\.txt(\.sig)?)(\?.*)?$") {
        return (pass);
    }
    if (req.method == "POST") {
        return (pass);    # download.php batches
    }
    if (req.http.Cache-Control ~ "no-cache" || req.http.Pragma ~ "no-cache") {
        set req.hash_always_miss = true;
    }
}

sub vcl_backend_response {
    # Named by their content (the copies, and the patches by their two digests): they never
    # change, so they are kept for a year.
    if (bereq.url ~ "/objects/[0-9a-f]{32}\.bz2$" ||
        bereq.url ~ "/patches/[0-9a-f]{32}/[0-9a-f]{32}\.zst$") {
        set beresp.ttl = 365d;
        set beresp.http.Cache-Control = "public, max-age=31536000, immutable";
    }
}
