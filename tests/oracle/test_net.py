"""The challenge digest against Python's hmac, and address filters through the driver."""
import hashlib
import hmac
import os
import random
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zvtest  # noqa: E402


class Digest(unittest.TestCase):
    def test_digest_is_hmac_md5_with_the_key_cut_to_64_bytes(self):
        rng = random.Random(5)
        passwords = [b"", b"secret", b"p" * 63, b"q" * 64, b"r" * 65, bytes(range(1, 71)),
                     "pässwörd".encode(), b"\xff\xfe latin bytes"]
        for password in passwords:
            for _ in range(3):
                nonce = bytes(rng.randrange(256) for _ in range(16))
                with self.subTest(password=password, nonce=nonce.hex()):
                    result = zvtest.run_driver("net-digest", os.fsdecode(password), nonce.hex())
                    expected = hmac.new(password[:64], nonce, hashlib.md5).hexdigest()
                    self.assertEqual(result.stdout.decode().strip(), expected)

    def test_long_passwords_differ_from_standard_hmac(self):
        password, nonce = b"k" * 80, bytes(16)
        result = zvtest.run_driver("net-digest", os.fsdecode(password), nonce.hex())
        self.assertNotEqual(result.stdout.decode().strip(), hmac.new(password, nonce, hashlib.md5).hexdigest())

    def test_bad_nonce_is_a_usage_error(self):
        for nonce in ["00", "zz" * 16, "0" * 33]:
            with self.subTest(nonce=nonce):
                self.assertEqual(zvtest.run_driver("net-digest", "pw", nonce, check=False).returncode, 1)


class Filter(unittest.TestCase):
    def test_filters_compare_each_octet(self):
        cases = [
            ("192.168.0.1", "192.168.255.20", "192.168.7.20", "1"),
            ("192.168.0.1", "192.168.255.20", "192.168.7.21", "0"),
            ("10.0.0.5", "10.0.0.5", "10.0.0.5", "1"),
            ("10.1", "10.0.0.9", "10.0.0.3", "1"),
            ("010.0.0.1", "8.0.0.1", "8.0.0.1", "1"),
            ("0x7f.0.0.1", "127.0.0.255", "127.0.0.200", "1"),
            ("1.1.1.1", "0.0.0.0", "1.1.1.1", "0"),
        ]
        for low, high, address, expected in cases:
            with self.subTest(filter=(low, high), address=address):
                result = zvtest.run_driver("net-filter", low, high, address)
                self.assertEqual(result.stdout.decode().strip(), expected)

    def test_invalid_address_fails_with_its_message(self):
        for text in ["255.255.255.255", "1.2.3.4.5", "example.org", ""]:
            with self.subTest(text=text):
                result = zvtest.run_driver("net-filter", "1.2.3.4", "1.2.3.4", text, check=False)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr.decode().strip(), f"'{text}' is not a valid IP address.")


if __name__ == "__main__":
    zvtest.main()
