// The page's entry: its styles and the root component mounted into #app.
import { mount } from 'svelte';
import App from './App.svelte';
import './app.css';

const target = document.getElementById('app');
if (!target) throw new Error('The page has no #app element');

export default mount(App, { target });
